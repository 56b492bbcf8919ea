// The control commands of the emulator (see README.md): fault injection,
// adapter events, counters and a few state switches. One line in, one line
// out.
#include "emulator.h"

#include "cache_spares.h"
#include "ct_containers.h"
#include "disk_model.h"
#include "nvram_battery.h"

#include "vyx_wire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vyxemu {

namespace {

// Answer words a fault can name: past the longest answer any command gives.
constexpr std::uint32_t kMaxAnswerWords = 1u << 20;

// Pairs a symbolic errno name with its value, so a fault rule can name an errno instead of giving
// its number.
struct ErrnoName {
    const char* name;
    int value;
};

// Only these names are recognised by ErrnoValue; any other errno must be given as a number.
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EINTR", EINTR},   {"EIO", EIO},
    {"ENXIO", ENXIO},   {"EBADF", EBADF},   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
    {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY},   {"ENODEV", ENODEV},
    {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY}, {"ENOSPC", ENOSPC}, {"ETIMEDOUT", ETIMEDOUT},
};

// Carries the text of a failed control command: Bad throws it, and ControlCommand catches it and
// answers "error " followed by the text.
struct ControlError {
    std::string text;
};

[[noreturn]] void Bad(const std::string& text) { throw ControlError{text}; }

// Parses an unsigned 32-bit value with strtoull in base 0, so "16", "0x10" and "020" all give 16.
// An empty token or a leading '-' is refused before parsing, because strtoull would wrap a
// negative into a huge value. Trailing characters (such as "12a"), a range error and anything
// above 0xFFFFFFFF are also refused, and the error names what was expected.
std::uint32_t Number(const std::string& token, const char* what) {
    if (token.empty() || token[0] == '-') Bad(std::string("bad ") + what + ": " + token);
    // strtoull sets errno only when it fails, so errno is cleared first for the check below to
    // mean anything.
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(token.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || n > 0xFFFFFFFFull) Bad(std::string("bad ") + what + ": " + token);
    return static_cast<std::uint32_t>(n);
}

// Tries the named table first and falls back to a number no greater than 4095. For example, "EIO"
// gives EIO, "5" gives 5, and "5000" is an error.
int ErrnoValue(const std::string& token) {
    for (const ErrnoName& e : kErrnoNames)
        if (token == e.name) return e.value;
    std::uint32_t n = Number(token, "errno");
    if (n > 4095) Bad("bad errno: " + token);
    return static_cast<int>(n);
}

// The words of one control line, split on whitespace, read through a cursor that only moves
// forward.
class Tokens {
public:
    explicit Tokens(const std::string& line) {
        std::istringstream in(line);
        std::string t;
        while (in >> t) list_.push_back(t);
    }
    bool Done() const { return pos_ >= list_.size(); }
    // Takes the next word; when none is left it fails with "missing <what>", so callers need no
    // check of their own.
    std::string Next(const char* what) {
        if (Done()) Bad(std::string("missing ") + what);
        return list_[pos_++];
    }
    // Consumes the next word only when it matches, which lets optional keywords be tried one after
    // another.
    bool Accept(const char* word) {
        if (!Done() && list_[pos_] == word) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Fails on any word left over, so a command with extra words is refused rather than partly
    // obeyed.
    void End() {
        if (!Done()) Bad("unexpected word: " + list_[pos_]);
    }
    // The words left, as one line.
    std::string Rest() {
        std::string rest;
        // Consumes every remaining word and joins them with single spaces, so the line's original
        // spacing is not kept.
        for (; !Done(); ++pos_) rest += (rest.empty() ? "" : " ") + list_[pos_];
        return rest;
    }

private:
    std::vector<std::string> list_;
    std::size_t pos_ = 0;
};

// The last word of a switch command: on or off.
bool OnOff(Tokens& t, const char* verb) {
    // Exactly one of on or off must follow, and nothing may come after it.
    bool on = false;
    if (t.Accept("on")) on = true;
    else if (!t.Accept("off")) Bad(std::string(verb) + " needs on or off");
    t.End();
    return on;
}

}  // namespace

// Holds a GenerationFence for the whole command and advances time, then steps every adapter's
// event sequence, all before the command runs. saveFailedNow_ is cleared first, so only a save
// failure during this command can change its answer.
std::string Emulator::Control(const std::string& line) {
    const GenerationFence fence;
    AdvanceTime();
    // A command may change what the next fetch of a channel answers (an
    // injected failure): clients that skip their idle fetches ask again.
    for (auto& [index, adapter] : adapters_) {
        (void)index;
        adapter->StepEventSequence();
    }
    // A change the state file did not take is not answered as done: the
    // adapter holds it until the emulator stops, and the answer says so.
    saveFailedNow_ = false;
    std::string answer = ControlCommand(line);
    // The answer is rewritten only when it starts with "ok"; error answers pass through unchanged.
    if (saveFailedNow_ && answer.rfind("ok", 0) == 0)
        answer = "error changed but not saved (" + saveFailure_ + "): " + answer;
    return answer;
}

// Dispatches on the first word. Any ControlError thrown while a command is parsed or carried out
// becomes an "error ..." answer; other exceptions are not caught here.
std::string Emulator::ControlCommand(const std::string& line) {
    try {
        Tokens t(line);
        const std::string verb = t.Next("command");
        // The index is compared with kMaxAdapters before it is cast to int, so a large value
        // cannot become negative. An index with no adapter is an error.
        auto adapterArg = [&](Tokens& tokens) -> AdapterModel& {
            std::uint32_t index = Number(tokens.Next("adapter"), "adapter");
            AdapterModel* a = index < static_cast<std::uint32_t>(kMaxAdapters)
                                  ? Adapter(static_cast<int>(index)) : nullptr;
            if (a == nullptr) Bad("no adapter " + std::to_string(index));
            return *a;
        };
        // Accepts a request name that IoctlFromName knows, or otherwise a number.
        auto ioctlArg = [&](Tokens& tokens) {
            std::string name = tokens.Next("request");
            std::uint32_t request;
            if (IoctlFromName(name, request)) return request;
            request = Number(name, "request");
            return request;
        };

        if (verb == "ping") {
            t.End();
            return "ok";
        }
        if (verb == "save") {
            t.End();
            if (!onChange_) Bad("no state file");
            Changed();
            // Changed is called, and if saveFailure_ is still non-empty afterwards, the command
            // answers with an error instead of "ok".
            if (!saveFailure_.empty()) Bad("state not saved: " + saveFailure_);
            return "ok";
        }
        // Reads the target first, then options in any order. Each action keyword overwrites the
        // one before, so the last action given wins. At least one action is required before the
        // rule is added.
        if (verb == "fail") {
            FaultRule rule;
            const std::string what = t.Next("open, ioctl, fib, ct, scsi, cluster or enclosure");
            if (what == "open") {
                rule.target = FaultTarget::Open;
            } else if (what == "ioctl") {
                rule.target = FaultTarget::Ioctl;
                rule.code = ioctlArg(t);
            } else if (what == "fib") {
                rule.target = FaultTarget::Fib;
                rule.code = Number(t.Next("FIB command"), "FIB command");
                // FIB command codes must fit in 16 bits.
                if (rule.code > 0xFFFF) Bad("bad FIB command");
            } else if (what == "ct") {
                rule.target = FaultTarget::Ct;
                rule.code = Number(t.Next("CT command"), "CT command");
            } else if (what == "scsi") {
                rule.target = FaultTarget::Scsi;
                rule.code = Number(t.Next("SCSI operation"), "SCSI operation");
            } else if (what == "cluster") {
                rule.target = FaultTarget::Cluster;
                rule.code = Number(t.Next("cluster command"), "cluster command");
            } else if (what == "enclosure") {
                rule.target = FaultTarget::Enclosure;
                rule.code = Number(t.Next("enclosure command"), "enclosure command");
            } else {
                Bad("fail what: " + what);
            }
            bool haveAction = false;
            while (!t.Done()) {
                if (t.Accept("adapter")) {
                    // Restricts the rule to the named adapter; adapterArg has already refused
                    // unknown indexes.
                    rule.adapter = adapterArg(t).Index();
                } else if (t.Accept("errno")) {
                    rule.action = FaultAction::Errno;
                    rule.errnoValue = ErrnoValue(t.Next("errno"));
                    haveAction = true;
                } else if (t.Accept("hang")) {
                    rule.action = FaultAction::Hang;
                    haveAction = true;
                } else if (t.Accept("status")) {
                    if (rule.target != FaultTarget::Fib && rule.target != FaultTarget::Ct &&
                        rule.target != FaultTarget::Scsi && rule.target != FaultTarget::Cluster)
                        Bad("status applies to fib, ct, scsi and cluster faults");
                    rule.action = FaultAction::Status;
                    rule.value = Number(t.Next("status"), "status");
                    haveAction = true;
                } else if (t.Accept("word")) {
                    if (rule.target != FaultTarget::Fib && rule.target != FaultTarget::Ct &&
                        rule.target != FaultTarget::Cluster && rule.target != FaultTarget::Enclosure &&
                        rule.target != FaultTarget::Scsi)
                        Bad("word applies to fib, ct, scsi, cluster and enclosure faults");
                    rule.action = FaultAction::Word;
                    rule.word = Number(t.Next("word"), "word");
                    // A word fault's index must lie within the FIB's data words.
                    if (rule.word >= FIB_DATA_WORDS) Bad("word beyond the FIB data");
                    if (!t.Accept("value")) Bad("word needs a value");
                    rule.value = Number(t.Next("value"), "value");
                    haveAction = true;
                } else if (t.Accept("answer")) {
                    if (rule.target != FaultTarget::Ct) Bad("answer applies to ct faults");
                    rule.action = FaultAction::AnswerWord;
                    rule.word = Number(t.Next("answer word"), "answer word");
                    // An answer word may index up to kMaxAnswerWords, which is 1048576 words.
                    if (rule.word >= kMaxAnswerWords) Bad("answer word beyond the longest answer");
                    if (!t.Accept("value")) Bad("answer needs a value");
                    rule.value = Number(t.Next("value"), "value");
                    haveAction = true;
                } else if (t.Accept("meanwhile")) {
                    if (rule.target != FaultTarget::Fib && rule.target != FaultTarget::Ct &&
                        rule.target != FaultTarget::Scsi)
                        Bad("meanwhile applies to fib, ct and scsi faults");
                    rule.action = FaultAction::Meanwhile;
                    // meanwhile consumes the rest of the line as its command, so it must be the
                    // last option: every word after it belongs to that command.
                    rule.command = t.Rest();
                    if (rule.command.empty()) Bad("meanwhile needs a control command");
                    // Because Rest joins words with single spaces, any command beginning with the
                    // word fail matches one of these two tests. This keeps a fault from adding
                    // more faults.
                    if (rule.command.rfind("fail ", 0) == 0 || rule.command == "fail")
                        Bad("meanwhile cannot add a fault");
                    haveAction = true;
                } else if (t.Accept("delay")) {
                    if (rule.target != FaultTarget::Fib && rule.target != FaultTarget::Ct &&
                        rule.target != FaultTarget::Scsi)
                        Bad("delay applies to fib, ct and scsi faults");
                    rule.action = FaultAction::Delay;
                    const std::uint32_t ms = Number(t.Next("delay"), "delay");
                    // The delay must be from 1 ms to 3600000 ms, which is one hour.
                    if (ms == 0 || ms > 3600000) Bad("delay must be 1 to 3600000 ms");
                    rule.delayMs = static_cast<long>(ms);
                    haveAction = true;
                } else if (t.Accept("count")) {
                    // Zero is refused. count, once (which sets 1) and always (which sets -1) all
                    // set rule.remaining, so whichever comes last wins.
                    std::uint32_t n = Number(t.Next("count"), "count");
                    if (n == 0) Bad("count must be at least 1");
                    rule.remaining = n;
                } else if (t.Accept("sub")) {
                    if (rule.target != FaultTarget::Enclosure) Bad("sub applies to enclosure faults");
                    // Only the low 16 bits are kept; for example, 0x12345 becomes 0x2345.
                    rule.sub = static_cast<long>(Number(t.Next("sub"), "sub") & 0xFFFF);
                } else if (t.Accept("skip")) {
                    rule.skip = Number(t.Next("skip"), "skip");
                } else if (t.Accept("once")) {
                    rule.remaining = 1;
                } else if (t.Accept("always")) {
                    rule.remaining = -1;
                } else {
                    // The loop has just checked that a word is left, so Next returns the offending
                    // word rather than failing as missing.
                    Bad("unexpected word: " + t.Next("word"));
                }
            }
            if (!haveAction) Bad("missing errno, hang, status, word, answer, meanwhile or delay");
            faults_.Add(rule);
            return "ok";
        }
        if (verb == "clear") {
            if (!t.Accept("faults")) Bad("clear what");
            t.End();
            faults_.Clear();
            return "ok";
        }
        if (verb == "faults") {
            t.End();
            return "ok " + std::to_string(faults_.Size());
        }
        // Builds a zeroed FIB with a sent header and places the remaining numbers as its data
        // words. The Size field counts bytes. For example, "aif 0 700 1 2" gives command 700, two
        // data words and Size 8. The answer carries RaiseEvent's result.
        if (verb == "aif") {
            AdapterModel& a = adapterArg(t);
            std::uint32_t command = Number(t.Next("FIB command"), "FIB command");
            if (command > 0xFFFF) Bad("bad FIB command");
            _FIB fib;
            // Zeroing the FIB first means every header field and data word not set below is zero.
            std::memset(&fib, 0, sizeof fib);
            fib.Header.XferState = FIB_XFER_SENT;
            fib.Header.Command = static_cast<std::uint16_t>(command);
            fib.Header.StructType = FIB_STRUCT_TFIB;
            fib.Header.SenderSize = FIB_SENDER_SIZE;
            std::size_t words = 0;
            while (!t.Done()) {
                // This is checked before each word is stored, so a line with too many words is
                // refused instead of overrunning the FIB data.
                if (words >= FIB_DATA_WORDS) Bad("more words than the FIB holds");
                SetFibDataWord(fib, words++, Number(t.Next("word"), "word"));
            }
            fib.Header.Size = static_cast<std::uint16_t>(words * 4);
            return "ok " + std::to_string(a.RaiseEvent(fib));
        }
        // Every branch either sets code or calls Bad, which does not return, so code is always set
        // before it is used. adapter stays -1 when no adapter is named.
        if (verb == "count") {
            const std::string what = t.Next("fib, ct or ioctl");
            std::uint32_t code;
            bool fib = what == "fib";
            bool ct = what == "ct";
            bool scsi = what == "scsi";
            bool cluster = what == "cluster";
            if (fib) {
                code = Number(t.Next("FIB command"), "FIB command");
                if (code > 0xFFFF) Bad("bad FIB command");
            } else if (ct) code = Number(t.Next("CT command"), "CT command");
            else if (scsi) code = Number(t.Next("SCSI operation"), "SCSI operation");
            else if (cluster) code = Number(t.Next("cluster command"), "cluster command");
            else if (what == "ioctl") code = ioctlArg(t);
            else Bad("count what: " + what);
            int adapter = -1;
            if (t.Accept("adapter")) adapter = adapterArg(t).Index();
            t.End();
            std::uint64_t n = fib ? FibCount(adapter, static_cast<std::uint16_t>(code))
                              : ct ? CtCount(adapter, code)
                              : scsi ? ScsiCount(adapter, code)
                              : cluster ? ClusterCount(adapter, code)
                                     : IoctlCount(adapter, code);
            return "ok " + std::to_string(n);
        }
        // Sums each counter over all adapters by command code. The output lists fib entries, then
        // ct, then ioctl, each ascending by code because they come from std::map; ioctl codes are
        // shown through IoctlName. SCSI and cluster counters are not listed.
        if (verb == "counts") {
            t.End();
            std::map<std::uint16_t, std::uint64_t> fibs;
            for (const auto& [key, n] : fibCounts_) fibs[key.second] += n;
            std::map<std::uint32_t, std::uint64_t> ioctls;
            for (const auto& [key, n] : ioctlCounts_) ioctls[key.second] += n;
            std::string out = "ok";
            for (const auto& [cmd, n] : fibs) out += " fib." + std::to_string(cmd) + "=" + std::to_string(n);
            std::map<std::uint32_t, std::uint64_t> cts;
            for (const auto& [key, n] : ctCounts_) cts[key.second] += n;
            for (const auto& [cmd, n] : cts) out += " ct." + std::to_string(cmd) + "=" + std::to_string(n);
            for (const auto& [req, n] : ioctls) out += " ioctl." + IoctlName(req) + "=" + std::to_string(n);
            return out;
        }
        if (verb == "reset") {
            if (!t.Accept("counters")) Bad("reset what");
            t.End();
            ResetCounters();
            return "ok";
        }
        if (verb == "channels") {
            AdapterModel& a = adapterArg(t);
            t.End();
            return "ok " + std::to_string(a.ChannelCount());
        }
        if (verb == "clients") {
            AdapterModel& a = adapterArg(t);
            t.End();
            return "ok " + std::to_string(ClientCount(a.Index()));
        }
        if (verb == "pause") {
            AdapterModel& a = adapterArg(t);
            const bool on = OnOff(t, "pause");
            // Changed is called only when PauseIo or ResumeIo returns true.
            if (on ? a.PauseIo(0) : a.ResumeIo()) Changed();
            return "ok";
        }
        if (verb == "hang") {
            AdapterModel& a = adapterArg(t);
            const bool on = OnOff(t, "hang");
            SetHung(a.Index(), on);
            return "ok";
        }
        // These commands receive the whole line rather than the token cursor, so they parse it
        // again from the verb.
        if (verb == "container") return ContainerControl(*this, line);
        if (verb == "job") return JobControl(*this, line);
        if (verb == "member") return MemberControl(*this, line);
        if (verb == "battery") return BatteryControl(*this, line);
        if (verb == "disk") return DiskControl(*this, line);
        if (verb == "enclosure") return EnclosureControl(*this, line);
        if (verb == "flash") return FlashControl(*this, line);
        // Bad throws, so no verb falls past this point without an answer.
        Bad("unknown command: " + verb);
    } catch (const ControlError& e) {
        return "error " + e.text;
    }
}

}  // namespace vyxemu
