#pragma once
// For the platform's other pieces (the device); the program never names it.
//
// What stays where if the process ends before some work is done. The end of
// the session gives its work a limited time (the window system ends the
// process once that is over, whatever the work is doing); a process that
// ends that way writes on stderr the line of each note alive at that moment,
// so that a person knows where to find what was not finished.
//
// A note lives as long as its object: made and dropped on any thread.
#include <string>
#include <vector>

namespace nivora {

class LeftBehind {
public:
    // `line`: the whole line for stderr, without its newline.
    explicit LeftBehind(std::string line);
    ~LeftBehind();
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;

private:
    unsigned long id_;
};

// The lines of the notes alive now, oldest first.
std::vector<std::string> LeftBehindNow();

} // namespace nivora
