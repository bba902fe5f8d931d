// Reading the settings at start-up from files of every size: the ten reads
// the main dialog makes, timed and with the peak memory of a process that
// does nothing else, next to `cat` reading the same file whole. Each case runs
// in a child process of its own so that its peak memory is its own.
//   bench_settings            prints one line per file
#include "BenchSupport.h"

#include "platform/profile/PrivateProfile.h"

#include <fcntl.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace nivora::bench;

constexpr const char* kSettings = "[Pelnaro_Section]\r\npass=/music\r\nstart=70500\r\nend=80000\r\n"
                                  "[pelnaro_section]\r\nsprate=44100\r\nbitrate=16\r\nchannels=ステレオ\r\n";

// The reads of the main dialog's initialisation.
void ReadLikeTheDialog(const std::string& file)
{
    char text[4096];
    GetPrivateProfileStringA("Pelnaro_Section", "pass", "c:\\", text, sizeof text, file.c_str());
    GetPrivateProfileIntA("Pelnaro_Section", "start", 0, file.c_str());
    GetPrivateProfileIntA("Pelnaro_Section", "end", 0, file.c_str());
    GetPrivateProfileStringA("pelnaro_section", "sprate", "11025", text, sizeof text, file.c_str());
    GetPrivateProfileStringA("pelnaro_section", "bitrate", "8", text, sizeof text, file.c_str());
    GetPrivateProfileStringA("pelnaro_section", "channels", "モノラル", text, sizeof text, file.c_str());
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

Run Measure(const std::vector<std::string>& args, int out = -1)
{
    const auto begun = Clock::now();
    const pid_t pid = Spawn(args, out);
    const ChildUse use = Wait(pid);
    return Run{ Seconds(Clock::now() - begun), use.peakRssKb };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--read") {
        ReadLikeTheDialog(argv[2]);
        return 0;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "nivora-settings-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        std::uint64_t size;
        bool sparse;
    };
    const Case cases[] = { { "small (7 keys)", 0, false },
                           { "100 MiB of lines", std::uint64_t{ 100 } << 20, false },
                           { "1 GiB sparse", std::uint64_t{ 1 } << 30, true } };
    const int null = open("/dev/null", O_WRONLY);
    std::printf("%-18s %12s %10s %10s %14s %10s %8s\n", "settings file", "bytes", "read s", "peak MB", "cat s",
                "cat MB", "ratio");
    for (const Case& c : cases) {
        const std::string file = (folder / "nivora.INI").string();
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << kSettings;
            if (c.size && !c.sparse) {
                const std::string line = "; a line that is no key of ours, to make the file large\r\n";
                std::string block;
                while (block.size() < (1u << 20))
                    block += line;
                for (std::uint64_t written = 0; written + block.size() <= c.size; written += block.size())
                    out << block;
            }
        }
        if (c.sparse && truncate(file.c_str(), static_cast<off_t>(c.size)) != 0)
            return 1;
        const auto bytes = std::filesystem::file_size(file);
        const Run nivora = Measure({ Self(), "--read", file });
        const Run cat = Measure({ "cat", file }, null);
        std::printf("%-18s %12llu %10.3f %10.1f %14.3f %10.1f %8.2f\n", c.name,
                    static_cast<unsigned long long>(bytes), nivora.seconds, nivora.peakKb / 1024.0, cat.seconds,
                    cat.peakKb / 1024.0, cat.seconds > 0 ? nivora.seconds / cat.seconds : 0.0);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
