// Faults injected through the control socket: make a chosen request fail
// with an errno, go unanswered (hang) or be answered late (delay), or change words of a FIB reply or
// of a container command's whole answer, once, N times or always.
#ifndef VYXEMU_FAULTS_H
#define VYXEMU_FAULTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vyxemu {

enum class FaultTarget { Open, Ioctl, Fib, Ct, Scsi, Cluster, Enclosure };
// AnswerWord: a word of a container command's answer as a whole (its reply
// payload, or the data of every continuation piece put together).
// Meanwhile: the request is served as usual, but a control command runs
// just before it, as another client's change made between two requests.
// Delay: the request is served as usual, but its reply goes back only
// delayMs later (a slow answer); the connection's later requests wait
// behind it, other connections are served meanwhile.
enum class FaultAction { Errno, Hang, Status, Word, AnswerWord, Meanwhile, Delay };

struct FaultRule {
    FaultTarget target = FaultTarget::Ioctl;
    std::uint32_t code = 0;  // ioctl number, FIB, CT or cluster command; unused for Open
    int adapter = -1;        // -1: every adapter
    FaultAction action = FaultAction::Errno;
    int errnoValue = 0;
    std::uint32_t word = 0;   // data word for Word (Status is word 0), answer word for AnswerWord
    std::uint32_t value = 0;  // Status / Word value
    long remaining = 1;       // uses left; -1 always
    long skip = 0;            // matching requests let through before it fires
    long sub = -1;            // Enclosure: the request code it takes (-1 any)
    std::string command;      // Meanwhile: the control command run
    long delayMs = 0;         // Delay: how long the reply is held back
};

class FaultSet {
public:
    void Add(const FaultRule& rule) { rules_.push_back(rule); }
    void Clear() { rules_.clear(); }
    std::size_t Size() const { return rules_.size(); }

    // The first live errno or hang rule for the request, with one use
    // consumed; a hang gives kNoReply (protocol.h).
    bool TakeErrno(FaultTarget target, std::uint32_t code, int adapter, int& errnoValue, long sub = -1);
    // Every live reply rule (Status, Word) for the FIB command, each with one
    // use consumed, in the order they were added.
    std::vector<FaultRule> TakeReplyRules(std::uint32_t fibCommand, int adapter);
    // Every live rule of one action for the target and code, each with one
    // use consumed, in the order they were added.
    // A request with a code of its own (sub >= 0) is taken by the rules
    // that name it and by those that name none.
    std::vector<FaultRule> TakeRules(FaultTarget target, std::uint32_t code, int adapter, FaultAction action,
                                     long sub = -1);

private:
    bool Matches(const FaultRule& r, FaultTarget target, std::uint32_t code, int adapter, long sub = -1) const;
    void Consume(std::size_t i);
    // Takes every rule the predicate wants whose skip count has run out.
    template <class Pred>
    std::vector<FaultRule> TakeMatching(Pred wanted);
    std::vector<FaultRule> rules_;
};

}  // namespace vyxemu

#endif
