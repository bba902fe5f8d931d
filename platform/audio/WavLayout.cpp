/*
 * Builds and parses the 80-byte header a growing take carries. It is a RIFF header whose JUNK
 * chunk reserves the 28 bytes a ds64 chunk needs, or an RF64 header using that same space once the
 * data outgrows 32-bit sizes. ByteWriter lays fields down little-endian in order, and both forms
 * share the fmt chunk at offset 48, so ReadGrowingHeader reads either.
 */
#include "platform/audio/WavLayout.h"

#include <cstring>
#include <limits>

namespace nivora::audio {

namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
// Bytes the growing layout holds besides the data, as its RIFF/RF64 size
// counts them: "WAVE", the 36-byte JUNK/ds64 chunk, the fmt chunk and the
// data chunk header.
constexpr std::uint64_t kGrowingOverhead = 4 + 36 + 24 + 8;

// Has no bounds check: each header built here writes exactly 80 bytes, 48 before the fmt chunk, 24
// of fmt and 8 of data chunk header.
class ByteWriter {
public:
    explicit ByteWriter(std::byte* out) : out_(out) {}
    void Tag(const char (&tag)[5]) { Raw(tag, 4); }
    void U16(std::uint32_t v) { Little(v, 2); }
    void U32(std::uint64_t v) { Little(v, 4); }
    void U64(std::uint64_t v) { Little(v, 8); }
    void Zeros(std::size_t n) { std::memset(out_, 0, n); out_ += n; }

private:
    void Raw(const char* bytes, std::size_t n) { std::memcpy(out_, bytes, n); out_ += n; }
    // Writes the n lowest bytes, least significant first, so U32(kMax32) gives four 0xFF bytes.
    void Little(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            *out_++ = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
    }
    std::byte* out_;
};

std::uint64_t Padded(std::uint64_t dataBytes)
{
    // Example: 3 data bytes count as 4, with the pad byte.
    return dataBytes + (dataBytes & 1);
}

void WriteFmtChunk(ByteWriter& w, const AudioFormat& f)
{
    w.Tag("fmt ");
    w.U32(16);
    w.U16(1); // PCM
    w.U16(static_cast<std::uint32_t>(f.channels));
    w.U32(f.samplesPerSecond);
    w.U32(f.BytesPerSecond());
    w.U16(static_cast<std::uint32_t>(f.BytesPerFrame()));
    w.U16(static_cast<std::uint32_t>(f.bitsPerSample));
}

void WriteDs64Chunk(ByteWriter& w, const AudioFormat& f, std::uint64_t dataBytes)
{
    w.Tag("ds64");
    w.U32(28);
    w.U64(kGrowingOverhead + Padded(dataBytes)); // RF64 chunk size
    w.U64(dataBytes);
    w.U64(f.BytesPerFrame() ? dataBytes / f.BytesPerFrame() : 0); // sample frames
    w.U32(0); // no table entries
}

std::uint64_t ReadLittle(const Rf64Header& h, std::size_t at, int n)
{
    std::uint64_t v = 0;
    // Starts at the most significant (last) byte and shifts each earlier one in below it.
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint64_t>(h[at + static_cast<std::size_t>(i)]);
    return v;
}

bool HasTag(const Rf64Header& h, std::size_t at, const char (&tag)[5])
{
    return std::memcmp(h.data() + at, tag, 4) == 0;
}

} // namespace

std::optional<GrowingHeaderFacts> ReadGrowingHeader(const Rf64Header& h)
{
    const bool riff = HasTag(h, 0, "RIFF") && HasTag(h, 12, "JUNK");
    const bool rf64 = HasTag(h, 0, "RF64") && HasTag(h, 12, "ds64");
    // Checks offsets fixed by the layout: the reserved chunk's size 28 at 16, fmt size 16 and PCM
    // tag 1 at 52 and 56, and the data tag at 72.
    if ((!riff && !rf64) || !HasTag(h, 8, "WAVE") || ReadLittle(h, 16, 4) != 28 || !HasTag(h, 48, "fmt ")
        || ReadLittle(h, 52, 4) != 16 || ReadLittle(h, 56, 2) != 1 || !HasTag(h, 72, "data"))
        return std::nullopt;
    GrowingHeaderFacts facts;
    facts.format.channels = static_cast<int>(ReadLittle(h, 58, 2));
    facts.format.samplesPerSecond = static_cast<std::uint32_t>(ReadLittle(h, 60, 4));
    facts.format.bitsPerSample = static_cast<int>(ReadLittle(h, 70, 2));
    if (!IsTakeLayout(facts.format) || ReadLittle(h, 68, 2) != facts.format.BytesPerFrame())
        return std::nullopt;
    // RF64 keeps the real data size in the ds64 chunk at 28; its data chunk field at 76 holds only
    // 0xFFFFFFFF.
    facts.dataBytes = rf64 ? ReadLittle(h, 28, 8) : ReadLittle(h, 76, 4);
    return facts;
}

Rf64Header MakeRf64Header(const AudioFormat& format, std::uint64_t dataBytes)
{
    Rf64Header h{};
    ByteWriter w(h.data());
    w.Tag("RF64");
    w.U32(kMax32);
    w.Tag("WAVE");
    WriteDs64Chunk(w, format, dataBytes);
    WriteFmtChunk(w, format);
    w.Tag("data");
    w.U32(kMax32);
    return h;
}

bool GrowingHeaderIsRiff(std::uint64_t dataBytes)
{
    // Example: the largest data size that stays RIFF is 4294967222 bytes; 4294967223 pads to
    // 4294967224, and adding 72 goes past 2^32-1.
    return kGrowingOverhead + Padded(dataBytes) <= kMax32;
}

Rf64Header MakeGrowingHeader(const AudioFormat& format, std::uint64_t dataBytes)
{
    if (!GrowingHeaderIsRiff(dataBytes))
        return MakeRf64Header(format, dataBytes);
    Rf64Header h{};
    ByteWriter w(h.data());
    w.Tag("RIFF");
    w.U32(kGrowingOverhead + Padded(dataBytes));
    w.Tag("WAVE");
    w.Tag("JUNK");
    w.U32(28);
    w.Zeros(28);
    WriteFmtChunk(w, format);
    w.Tag("data");
    w.U32(dataBytes);
    return h;
}

} // namespace nivora::audio
