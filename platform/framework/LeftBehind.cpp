/*
 * Keeps a process-wide set of text lines, one for each LeftBehind alive. The constructor files its
 * line under a fresh number, the destructor takes it out again, and LeftBehindNow copies the lines
 * still there in order of those numbers. All three hold the same mutex, so objects may come and go
 * on any thread.
 */
#include "platform/framework/LeftBehind.h"

#include <map>
#include <mutex>
#include <utility>

namespace nivora {
namespace {

struct Notes {
    std::mutex lock;
    unsigned long next = 0;
    std::map<unsigned long, std::string> lines;
};

// Never destroyed: the end of the session may read it while exit() runs.
Notes& TheNotes()
{
    static auto* notes = new Notes;
    return *notes;
}

} // namespace

LeftBehind::LeftBehind(std::string line)
{
    Notes& notes = TheNotes();
    std::lock_guard held(notes.lock);
    id_ = notes.next++;
    notes.lines.emplace(id_, std::move(line));
}

LeftBehind::~LeftBehind()
{
    Notes& notes = TheNotes();
    std::lock_guard held(notes.lock);
    notes.lines.erase(id_);
}

std::vector<std::string> LeftBehindNow()
{
    Notes& notes = TheNotes();
    std::lock_guard held(notes.lock);
    std::vector<std::string> lines;
    // The lines are copied under the lock, so the caller can use them once it is released.
    for (const auto& [id, line] : notes.lines)
        lines.push_back(line);
    return lines;
}

} // namespace nivora
