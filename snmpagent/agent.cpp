#include "agent.h"

#include <fcntl.h>
#include <poll.h>
#include <pth.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <cstring>
#include <optional>

#include "adapter_watch.h"
#include "agent_log.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/vyx_root.h"
#include "fsa_open.h"
#include "fsa_tasks.h"
#include "fsa_threads.h"
#include "mib.h"
#include "mib_data.h"
#include "safe_file.h"
#include "smux/peer_files.h"
#include "smux/smux_client.h"

const char* const snmpd_peerNameEntry = "vyx_gen";
const char* const mibDefsFileName = "vyx.defs";

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reconnection: the first retry comes soon, later ones back off to at most
// kRetryMax apart.
constexpr milliseconds kRetryMin{250};
constexpr milliseconds kRetryMax{5000};
// The longest idle turn: the loop waits for a request, a signal or work
// another thread queued for it (all of which end the wait at once), or
// until the adapter watch has something due, and at least this often looks
// at the adapters' event channels. Idle turns end on the 50 ms marks the
// library's event threads wake on, so the loop adds no wake of its own.
constexpr long long kMarkUs = 50 * 1000;

// Microseconds from us (the monotonic clock) to the end of an idle turn of at
// most maxMs: the first 50 ms mark at least maxMs - 25 ms away (at once for
// 0). The library's event
// threads nap to the same marks, so both wake in one pass of the scheduler.
long long IdleTurnUs(long long us, int maxMs) {
    if (maxMs <= 0) return 0;
    long long wait = kMarkUs - us % kMarkUs;
    while (wait < maxMs * 1000LL - kMarkUs / 2) wait += kMarkUs;
    return wait;
}

// A shutdown waits this long at most for any adapter's reply.
constexpr unsigned kShutdownReplyMs = 100;

constexpr const char* kDescription = "SMUX NEWD daemon";
constexpr const char* kSubtreeName = "vyx-generic";

struct Agent {
    std::string progname = "vyxsnmpd";
    bool verbose = false;
    std::optional<smux::PeerEntry> se;
    smux::Oid subtree;  // empty: none
    smux::SmuxClient smux;
    bool rock_and_roll = false;
    bool got_at_least_one = false;
    bool dont_bother_anymore = false;
    bool agentUpPending = false;
    Clock::time_point nextAttempt = Clock::now();
    milliseconds retryDelay = kRetryMin;
    long lastCloseReason = -1;  // the master's last close, logged once
};

Agent agent;
volatile sig_atomic_t stopSignal = 0;
// A terminating signal, and work another thread queued for the loop, are
// also recorded in this pipe, so that an idle turn waiting on it ends at
// once.
int wakePipe[2] = {-1, -1};
bool wakePending = false;

void WritePipe() {
    if (wakePipe[1] < 0) return;
    const int saved = errno;
    ssize_t written = write(wakePipe[1], "", 1);
    (void)written;
    errno = saved;
}

extern "C" void RecordSignal(int sig) {
    stopSignal = sig;
    // A request waiting for an adapter that does not answer gives up soon,
    // so that the loop gets to the stop.
    faux_LimitReplyWaits(kShutdownReplyMs);
    WritePipe();
}

// Empties the pipe once the loop is awake.
void TakeWakes() {
    if (wakePipe[0] < 0) return;
    char bytes[64];
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
    wakePending = false;
}

// After the daemon's fork, which closes the low descriptors.
void OpenWakePipe() {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
}

constexpr int kTerminatingSignals[] = {SIGHUP, SIGTERM, SIGINT};

// The library installs its own handlers whenever it opens an event channel
// (which only opening an adapter does). Told to keep the agent's handlers of
// its terminating signals, it installs none over them: opens run on the
// adapter watch's threads while requests are served, and a stop that comes
// meanwhile stays the agent's own shutdown.
void CatchTerminatingSignals() {
    FsaUxKeepOwnSignalHandlers(kTerminatingSignals, static_cast<int>(std::size(kTerminatingSignals)));
    struct sigaction sa {};
    sa.sa_handler = RecordSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : kTerminatingSignals) sigaction(sig, &sa, nullptr);
}

const char* CloseReasonText(long reason) {
    switch (reason) {
    case smux::kCloseGoingDown: return "goingDown";
    case smux::kCloseUnsupportedVersion: return "unsupportedVersion";
    case smux::kClosePacketFormat: return "packetFormat";
    case smux::kCloseProtocolError: return "protocolError";
    case smux::kCloseInternalError: return "internalError";
    case smux::kCloseAuthenticationFailure: return "authenticationFailure";
    default: return "unknown reason";
    }
}

// A start-up failure: the agent log, and standard error unless the log is
// already there.
void StartupFailure(const std::string& progname, const char* text) {
    apsLog("%s", text);
    if (!(apsAgentLogOn() && apsAgentLogName() == "stdout")) {
        std::fprintf(stderr, "%s: %s", progname.c_str(), text);
        std::fflush(stderr);
    }
}

// The connection to the master is waited for, idle, through an epoll
// instance that holds it (polling the socket itself asks the protocol at
// every wake), made for each connection and forgotten when it is dropped.
FAOS_FD_WATCH smuxWatch;

void ForgetSmuxWatch() { faos_ForgetWatch(&smuxWatch); }

// Drops the connection and plans the next attempt.
void DropConnection() {
    ForgetSmuxWatch();
    agent.smux.drop();
    agent.rock_and_roll = false;
    agent.nextAttempt = Clock::now() + agent.retryDelay;
    agent.retryDelay = std::min(agent.retryDelay * 2, kRetryMax);
}

void CloseAndDrop(long reason) {
    // The connection is dropped whatever the close's send answers.
    (void)agent.smux.close(reason);
    DropConnection();
}

void LogSmuxFailure(const char* call) {
    apsLog("%s: %s [%s]\n", call, smux::smux_error(agent.smux.err), agent.smux.info.c_str());
}

void SmuxConnect() {
    if (agent.smux.init() == -1) {
        LogSmuxFailure("smux_init");
        DropConnection();
        return;
    }
    agent.rock_and_roll = false;
}

FSA_NODISCARD int startup_trap() {
    if (agent.agentUpPending) {
        // A trap that could not go stays pending for the next accepted registration.
        agent.agentUpPending = !sendAgentupTrap();
    }
    return 1;
}

void start_smux() {
    const smux::PeerEntry& se = *agent.se;
    if (agent.smux.simple_open(se.identity, kDescription, se.password) == -1) {
        if (agent.smux.err == smux::kErrInProgress) return;
        LogSmuxFailure("smux_simple_open");
        DropConnection();
        return;
    }
    agent.rock_and_roll = true;
    if (agent.smux.register_subtree(agent.subtree, -1, 2) == -1) {
        LogSmuxFailure("smux_register");
        DropConnection();
    }
}

void do_smux(smux::Pdu& pdu) {
    aps_watchNoteRequest();
    long status = 0;
    long index = 0;
    for (size_t i = 0; i < pdu.varbinds.size(); ++i) {
        smux::VarBind& vb = pdu.varbinds[i];
        // Nothing can be set: a set is refused (the master then rolls back,
        // which changes nothing either), never answered as if it were done.
        long s = pdu.tag == smux::kTagGetNext ? mib::processGetNextRequest(&vb)
                 : pdu.tag == smux::kTagSet   ? mib::processSetRequest(&vb)
                                              : mib::processGetRequest(&vb);
        if (s != 0 && status == 0) {
            status = s;
            index = static_cast<long>(i + 1);
        }
    }
    pdu.errorStatus = status;
    pdu.errorIndex = index;
    if (agent.smux.response(pdu) == -1) {
        LogSmuxFailure("smux_response");
        DropConnection();
    }
}

// A request that could not be decoded but whose id is known gets genErr.
void AnswerUndecodable() {
    const smux::DecodeError& bad = agent.smux.last_bad();
    bool request = bad.tag == smux::kTagGet || bad.tag == smux::kTagGetNext || bad.tag == smux::kTagSet;
    if (agent.smux.last_bad_delimited() && request && bad.haveRequestId) {
        smux::Pdu rsp;
        rsp.tag = smux::kTagGetResponse;
        rsp.requestId = bad.requestId;
        rsp.errorStatus = mib::kGenErr;
        if (agent.smux.response(rsp) == -1) {
            LogSmuxFailure("smux_response");
            DropConnection();
        }
        return;
    }
    CloseAndDrop(smux::kClosePacketFormat);
}

void doit_smux() {
    smux::Pdu pdu;
    if (agent.smux.wait(&pdu) == -1) {
        if (agent.smux.err == smux::kErrInProgress) return;
        LogSmuxFailure("smux_wait");
        if (agent.smux.err == smux::kErrPacketFormat)
            AnswerUndecodable();
        else
            DropConnection();
        return;
    }
    bool haveSubtree = !agent.subtree.empty();
    switch (pdu.tag) {
    case smux::kTagClose:
        // The reason is named once; the same refusal on every retry (a
        // wrong password) is not logged again.
        if (pdu.code != agent.lastCloseReason)
            apsLog("smux_wait: SNMP agent closed the connection: %s (%ld)\n", CloseReasonText(pdu.code), pdu.code);
        agent.lastCloseReason = pdu.code;
        DropConnection();
        return;
    case smux::kTagRRsp:
        if (!haveSubtree) break;
        if (pdu.code == -1) {
            apsLog("SMUX registration of %s failed\n", snmpd_peerNameEntry);
        } else {
            agent.got_at_least_one = true;
            agent.smux.set_accepted();
            agent.retryDelay = kRetryMin;
            agent.lastCloseReason = -1;
            // Always 1: a trap that could not go stays pending.
            (void)startup_trap();
            return;
        }
        if (!agent.got_at_least_one) {
            agent.dont_bother_anymore = true;
            // The agent stops talking to it whatever the close's send answers.
            (void)agent.smux.close(smux::kCloseGoingDown);
            agent.rock_and_roll = false;
        } else {
            // Refused after an earlier connection was accepted: try again
            // later rather than stay connected serving nothing.
            CloseAndDrop(smux::kCloseGoingDown);
        }
        return;
    case smux::kTagSOut:
        // Always 4: nothing to commit or roll back.
        if (haveSubtree) (void)vyx_sync(pdu.code);
        return;
    case smux::kTagGet:
    case smux::kTagGetNext:
    case smux::kTagSet:
        do_smux(pdu);
        return;
    case smux::kTagOpen:
    case smux::kTagRReq:
    case smux::kTagGetResponse:
    case smux::kTagTrap:
        break;
    default:
        apsLog("badOperation: %d\n", pdu.tag);
        CloseAndDrop(smux::kCloseProtocolError);
        return;
    }
    apsLog("unexpectedOperation: %d\n", pdu.tag);
    CloseAndDrop(smux::kCloseProtocolError);
}

// Serves requests back to back while the master sends them (a walk sends
// the next request as soon as it has the answer to the last). The next
// request is waited for on the connection itself rather than through the
// thread scheduler, whose turn costs several system calls and a second
// wake-up on the way to every answer: first by looking for it for
// kBurstLookMax (a loaded master sends it well within that), giving way to
// any other runnable process meanwhile, then by a wait of at most
// kBurstWaitMs. The burst ends when no request comes in that time, and at
// the latest after kBurstTurn, so the library's threads keep their turns.
constexpr std::chrono::microseconds kBurstLookMax{300};
constexpr int kBurstWaitMs = 1;
constexpr milliseconds kBurstTurn{10};

void ServeBurst() {
    const Clock::time_point turnEnd = Clock::now() + kBurstTurn;
    while (!stopSignal && agent.rock_and_roll && agent.smux.fd() >= 0) {
        const Clock::time_point answered = Clock::now();
        if (answered >= turnEnd) return;
        if (!agent.smux.HasWholePdu()) {
            pollfd p{agent.smux.fd(), POLLIN, 0};
            if (agent.smux.WantsWrite()) p.events |= POLLOUT;
            int n = 0;
            const Clock::time_point lookEnd = answered + kBurstLookMax;
            while ((n = poll(&p, 1, 0)) == 0 && Clock::now() < lookEnd) sched_yield();
            if (n == 0) n = poll(&p, 1, kBurstWaitMs);
            if (n <= 0) return;
            if ((p.revents & POLLOUT) && agent.smux.flush() == -1) {
                LogSmuxFailure("smux_response");
                DropConnection();
                return;
            }
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        }
        doit_smux();
    }
}

// The library's threads run while this thread waits; the process never
// blocks and an idle loop does not spin. A terminating signal, a request or
// work queued by another thread ends the wait.
void YieldTurn(bool busy) {
    // Work queued meanwhile: the loop looks at it again at once.
    const bool woken = wakePending;
    if (woken) TakeWakes();
    if (busy || woken) {
        pth_yield(nullptr);
        return;
    }
    pollfd p[2] = {};
    nfds_t count = 0;
    const int due = aps_watchDueMs();
    const long long nowUs = faos_MonotonicUs();
    long long waitUs = due < 0 ? -1 : IdleTurnUs(nowUs, due);
    if (agent.smux.fd() >= 0) {
        short events = static_cast<short>(agent.rock_and_roll ? POLLIN : POLLOUT);
        if (agent.smux.WantsWrite()) events |= POLLOUT;
        faos_WatchedPollFd(&smuxWatch, agent.smux.fd(), events, &p[count++]);
    } else if (!agent.dont_bother_anymore) {
        ForgetSmuxWatch();
        auto untilRetry = std::chrono::duration_cast<std::chrono::microseconds>(agent.nextAttempt - Clock::now()).count();
        const long long retryUs = std::max<long long>(1000, std::min<long long>(untilRetry, kRetryMax.count() * 1000LL));
        waitUs = waitUs < 0 ? retryUs : std::min(waitUs, retryUs);
    }
    // The wake pipe comes last: only the library's threads and the signal
    // handler write it (see faos_IdleWaitWoken).
    const nfds_t wake = count;
    if (wakePipe[0] >= 0) p[count++] = pollfd{wakePipe[0], POLLIN, 0};
    // Never a wait without end: while the thread scheduler waits, signals
    // stay blocked, so a terminating signal reaches its handler only when a
    // thread runs. With no adapter there is no other thread, and the turn's
    // own end (a second at most) is what lets the signal in.
    if (waitUs < 0) waitUs = IdleTurnUs(nowUs, kWatchLookMs);
    if (stopSignal) return;
    if (waitUs == 0) {
        pth_yield(nullptr);
    } else {
        // The end of the turn to the microsecond, on the mark. While the
        // library's threads only wait, this thread waits for them too and
        // does their work of each mark (see faos_IdleWait). A wait that
        // could not be made leaves every revents 0: the turn only ends early.
        (void)faos_IdleWaitWoken(p, static_cast<unsigned>(count), static_cast<unsigned>(count - wake), nowUs + waitUs);
    }
    if (count > wake && (p[wake].revents & POLLIN)) TakeWakes();
}

void aps_startupComplete();

// The request loop; returns 0 when a terminating signal arrived, -1 when the
// poll itself failed.
FSA_NODISCARD int waitForRequest() {
    while (!stopSignal) {
        aps_closeGivenUpAdapters();
        aps_watchAdapters();
        if (aps_watchStartupDone()) aps_startupComplete();
        bool busy = aps_processPendingTaskReports() > 0;
        int fd = agent.smux.fd();
        if (fd >= 0) {
            if (agent.rock_and_roll && agent.smux.HasWholePdu()) {
                doit_smux();
                ServeBurst();
                busy = true;
            } else {
                pollfd p{fd, static_cast<short>(agent.rock_and_roll ? POLLIN : POLLOUT), 0};
                if (agent.rock_and_roll && agent.smux.WantsWrite()) p.events |= POLLOUT;
                int n = poll(&p, 1, 0);
                if (n < 0 && errno != EINTR) {
                    apsLog("%s: xselect failed. Agent aborted", agent.progname.c_str());
                    return -1;
                }
                if (n > 0) {
                    busy = true;
                    if (!agent.rock_and_roll) {
                        start_smux();
                    } else {
                        if ((p.revents & POLLOUT) && agent.smux.flush() == -1) {
                            LogSmuxFailure("smux_response");
                            DropConnection();
                        } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                            doit_smux();
                            ServeBurst();
                        }
                    }
                }
            }
        } else if (!agent.dont_bother_anymore && Clock::now() >= agent.nextAttempt) {
            SmuxConnect();
            busy = true;
        }
        YieldTurn(busy);
    }
    return 0;
}

FSA_NODISCARD int aps_initialize() {
    if (!os_createMIBmutex()) {
        apsLog("aps_Initialize: Mutex create failed: exiting\n");
        return 0;
    }
    // Lists the adapters only: each is opened and read by the adapter
    // watch, on a thread of its own, so that the agent answers from its
    // first seconds whatever the adapters do. Their callbacks are
    // registered as each is opened.
    int status = initFsaTables();
    if (status != 1) {
        apsLog("aps_Initialize: Registration with FSAAPI Failed Fsastatus = %d : exiting.\n", status);
        return 0;
    }
    {
        MibLock lock;
        // A failed build stays pending, so the next request tries again.
        if (!rebuildMIB()) requestDelayedMIBRebuild(0);
    }
    return 1;
}

// The start-up ends once every adapter listed was opened and read, or its
// first open failed: the agent-up trap goes then.
void aps_startupComplete() {
    apsLog("aps_initialize: complete, sending Agentup trap\n");
    // The trap goes once the SNMP agent has accepted the registration (it
    // drops a trap from a peer it has not accepted): now when it has, else
    // after the first accepted registration.
    if (!agent.smux.accepted() || !sendAgentupTrap()) agent.agentUpPending = true;
}

void aps_closeApiConnection() {
    // No event is mapped from here on: a callback waiting for the MIB mutex
    // returns at once, so closing never waits for one. No thread reads an
    // adapter while it is closed: a reload and the reopen attempts under
    // way end first.
    aps_stopEventMapping();
    aps_stopReloads();
    aps_stopWatch();
    aps_closeGivenUpAdapters();
    for (AdapterData& a : TheTables().adapters) {
        if (a.handle == nullptr) continue;
        FSA_STATUS status = FsaCloseAdapter(a.handle);
        int shown = static_cast<int>(reinterpret_cast<uintptr_t>(a.handle));
        if (status == FSA_STS_SUCCESS)
            apsLog("closeFsaApiConnection: Closed connection for AdapterHandle = %d\n", shown);
        else if (status == FSA_STS_INVALID_HANDLE)
            apsLog("closeFsaApiConnection: Closed connection failed for AdapterHandle = %d\n", shown);
        a.handle = nullptr;
    }
}

void os_shutDownAgent() {
    if (agent.smux.fd() >= 0 && agent.smux.opened()) {
        // Going down: the peer forgets the subtree and the connection when it
        // ends, whatever these sends answer.
        if (!agent.subtree.empty()) (void)agent.smux.register_subtree(agent.subtree, -1, 0);
        (void)agent.smux.close(smux::kCloseGoingDown);
    }
    ForgetSmuxWatch();
    agent.smux.drop();
}

FSA_NODISCARD int aps_shutDownAgent() {
    // Whatever the adapters do, the stop does not wait out their time-outs:
    // an adapter that does not answer is closed without its answers.
    faux_LimitReplyWaits(kShutdownReplyMs);
    aps_closeApiConnection();
    {
        MibLock lock;
        mib::destroyMIB();
    }
    os_destroyMIBmutex();
    os_shutDownAgent();
    return 0;
}

void initialize_verbose_mode(bool verbose) {
    std::string agentLog, apiLog;
    bool agentOn = false, apiOn = false;
    if (verbose) {
        agentOn = true;  // standard output
    } else {
        if (CanOpenForReading(VyxRootedPath("/tmp/dbgsnmp"))) {
            agentOn = true;
            agentLog = VyxRootedPath("/tmp/dbgsnmp.log");
        }
        if (CanOpenForReading(VyxRootedPath("/tmp/dbgapi"))) {
            apiOn = true;
            apiLog = VyxRootedPath("/tmp/dbgapi.log");
        }
    }
    if (agentOn || apiOn) {
        apsSetVerboseFileName(agentLog, apiLog);
        apsSetVerboseFileFlags(agentOn, apiOn);
    }
}

// What was wrong in a file, one problem a line, each behind the file's name.
void LogFileProblems(const std::string& path, const std::string& problems) {
    size_t at = 0;
    while (at < problems.size()) {
        size_t end = problems.find('\n', at);
        if (end == std::string::npos) end = problems.size();
        if (end > at) apsLog("%s: %s\n", path.c_str(), problems.substr(at, end - at).c_str());
        at = end + 1;
    }
}

// The peer entry and the subtree: without a peer entry or definitions the
// agent cannot run. Done before the fork so an init script sees the status.
FSA_NODISCARD int LoadPeerSetup() {
    smux::PeersFile peers;
    if (ReadPeersFile(AgentPeersFilePath(), &peers)) {
        LogFileProblems(AgentPeersFilePath(), peers.problems);
        auto it = peers.peers.find(snmpd_peerNameEntry);
        if (it != peers.peers.end()) agent.se = it->second;
        agent.smux.SetEndpoint(peers.endpoint);
    } else {
        std::fprintf(stderr, "%s: %s\n", AgentPeersFilePath().c_str(), std::strerror(errno));
    }
    if (!agent.se) {
        char text[128];
        std::snprintf(text, sizeof text, "No SMUX entry for %s\n", snmpd_peerNameEntry);
        StartupFailure(agent.progname, text);
        return -1;
    }
    smux::ObjectDefs defs;
    if (defs.readobjects(AgentDefsFilePath()) == -1) {
        // The file, and the line that is wrong or why it cannot be read.
        const std::string why = defs.problem().empty() ? std::strerror(errno) : defs.problem();
        const std::string text = "readobjects: " + AgentDefsFilePath() + ": " + why + "\n";
        apsLog("%s", text.c_str());
        if (!(apsAgentLogOn() && apsAgentLogName() == "stdout")) std::fputs(text.c_str(), stderr);
        StartupFailure(agent.progname, "readobjects failed\n");
        return -1;
    }
    if (auto oid = defs.text2obj(kSubtreeName)) {
        agent.subtree = *oid;
    } else {
        // The agent goes on without a subtree, which serves nothing: said
        // where whoever started it looks, before the fork.
        char text[128];
        std::snprintf(text, sizeof text, "mibinit: text2obj (\"%s\") fails\n", kSubtreeName);
        StartupFailure(agent.progname, text);
        const std::string why = "mibinit: " + AgentDefsFilePath() + " does not define " + kSubtreeName +
                                ": no subtree is registered and nothing is served\n";
        StartupFailure(agent.progname, why.c_str());
    }
    return 0;
}

FSA_NODISCARD int Daemonize() {
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("smux: fork");
        return -1;
    }
    if (pid > 0) _exit(0);
    for (int fd = 0; fd <= 9; ++fd) close(fd);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
    setsid();
    return 0;
}

// The pid file names the running agent: the agent that wrote it holds it
// locked for its whole life, so a second agent finds it locked, stops and
// leaves it alone, and one that died leaves it free for the next. The lock
// is also held by a Unix socket bound in the abstract name space under the
// pid file's name, which needs no file: when the pid file cannot be opened
// (no directory, a FIFO or a link planted at its name) a second agent is
// still kept from starting beside the first. The system frees both with the
// process.
int pidFileFd = -1;
int lockSocketFd = -1;

// Opens and locks the pid file. 1 when locked (the descriptor in *fd), 0
// when another agent holds it (its pid, as the file says, in *holder), -1
// when the file cannot be opened (errno set; the agent runs without one).
FSA_NODISCARD int LockPidFile(int* fd, long* holder) {
    *fd = SafeOpenForWriting(AgentPidFilePath(), SafeOpenMode::Keep, 0644);
    if (*fd < 0) return -1;
    if (flock(*fd, LOCK_EX | LOCK_NB) == 0) return 1;
    const int err = errno;
    close(*fd);
    *fd = -1;
    if (err != EWOULDBLOCK) {
        errno = err;
        return -1;
    }
    *holder = 0;
    int in = open(AgentPidFilePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in >= 0) {
        char text[32] = {};
        if (read(in, text, sizeof text - 1) > 0) *holder = std::strtol(text, nullptr, 10);
        close(in);
    }
    return 0;
}

// Binds the lock socket. 1 when bound (the descriptor in *fd), 0 when
// another agent holds the name, -1 when no socket could be had (the pid
// file's lock alone then stands).
FSA_NODISCARD int BindLockSocket(int* fd) {
    *fd = -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name starts with a zero byte (the abstract name space); a pid file
    // path too long for it is named by its hash.
    std::string name = "vyxsnmpd-lock:" + AgentPidFilePath();
    if (name.size() > sizeof addr.sun_path - 1) {
        char hashed[64];
        std::snprintf(hashed, sizeof hashed, "vyxsnmpd-lock:#%zx", std::hash<std::string>()(AgentPidFilePath()));
        name = hashed;
    }
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    if (bind(sock, reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
        *fd = sock;
        return 1;
    }
    const int err = errno;
    close(sock);
    return err == EADDRINUSE ? 0 : -1;
}

// False, after saying so, when another agent runs.
bool NoOtherAgent(const std::string& progname, int locked, long holder) {
    if (locked != 0) return true;
    char text[640];
    if (holder > 0)
        std::snprintf(text, sizeof text, "another agent (pid %ld) is running: %s left as it is\n", holder,
                      AgentPidFilePath().c_str());
    else
        std::snprintf(text, sizeof text, "another agent is running: %s left as it is\n", AgentPidFilePath().c_str());
    StartupFailure(progname, text);
    return false;
}

// Takes both locks: 1 when this agent holds them, 0 when another agent
// holds either (*holder its pid when the pid file names it). A pid file
// that cannot be opened is told: to the agent log, and to standard error
// when toTerminal (before the fork, where whoever started the agent sees
// it); its descriptor stays in *fd.
FSA_NODISCARD int TakeAgentLocks(int* fd, int* sock, long* holder, bool toTerminal) {
    *holder = 0;
    const int locked = LockPidFile(fd, holder);
    const int openError = errno;
    const int bound = BindLockSocket(sock);
    if (locked == 0 || bound == 0) {
        if (*fd >= 0) close(*fd);
        if (*sock >= 0) close(*sock);
        *fd = *sock = -1;
        return 0;
    }
    if (locked < 0) {
        char text[640];
        std::snprintf(text, sizeof text, "pid file %s cannot be opened (%s): not written%s\n",
                      AgentPidFilePath().c_str(), std::strerror(openError),
                      bound == 1 ? "; a second agent is still refused" : "");
        // Before the fork to standard error, unless the agent log is
        // standard output and says it after the fork.
        if (!toTerminal) {
            apsLog("%s", text);
        } else if (!(apsAgentLogOn() && apsAgentLogName() == "stdout")) {
            std::fprintf(stderr, "%s: %s", agent.progname.c_str(), text);
            std::fflush(stderr);
        }
    }
    return 1;
}

// Before the fork, so that whoever started the agent sees why it stopped.
FSA_NODISCARD bool CheckNoOtherAgent(const std::string& progname) {
    int fd = -1;
    int sock = -1;
    long holder = 0;
    const int locked = TakeAgentLocks(&fd, &sock, &holder, true);
    // Taken again, for good, by the daemon.
    if (fd >= 0) close(fd);
    if (sock >= 0) close(sock);
    return NoOtherAgent(progname, locked, holder);
}

// Takes the pid file for good and writes the process id into it; false
// when another agent took it meanwhile.
FSA_NODISCARD bool WritePidFile(const std::string& progname) {
    long holder = 0;
    const int locked = TakeAgentLocks(&pidFileFd, &lockSocketFd, &holder, false);
    if (!NoOtherAgent(progname, locked, holder)) return false;
    if (pidFileFd < 0) return true;
    char line[32];
    int n = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(getpid()));
    if (n > 0 && ftruncate(pidFileFd, 0) == 0) {
        // A short write leaves a short pid file; no reason to stop.
        ssize_t written = pwrite(pidFileFd, line, static_cast<size_t>(n), 0);
        (void)written;
    }
    return true;
}

}  // namespace

void AgentWake() {
    if (wakePending) return;
    wakePending = true;
    WritePipe();
}

bool AgentSpawn(const char* name, void* (*start)(void*), void* argument) {
    (void)name;
    // As the library starts its own: on a stack of ours with a guard page,
    // announced to valgrind.
    constexpr unsigned kStack = 256 * 1024;
    return faos_StartThread(start, argument, kStack) != 0;
}

std::string AgentPeersFilePath() { return VyxRootedPath("/etc/snmp/vyx.peers"); }
std::string AgentDefsFilePath() { return VyxRootedPath(std::string("/etc/snmp/") + mibDefsFileName); }
std::string AgentPidFilePath() { return VyxRootedPath(std::string("/etc/") + snmpd_peerNameEntry + ".pid"); }

int arginit(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] == 'v') {
            agent.verbose = true;
            continue;
        }
        std::printf("usage: %s [-v]\n", agent.progname.c_str());
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

int vyx_sync(long code) {
    (void)code;
    return 4;
}

int scoSendTrap(const PreparedTrap& trap) {
    apsLog(">>scoSenTrap: number of varbinds = %d\n", static_cast<int>(trap.varbinds.size()));
    std::vector<smux::VarBind> list;
    for (const mib::ValueRecord& rec : trap.varbinds) {
        smux::VarBind vb;
        if (!mib::encodeVarbind(rec, &vb)) return 0;
        list.push_back(std::move(vb));
    }
    if (agent.smux.trap(6, trap.specific, list) == -1) {
        apsLog("scoSendTrap: error sending trap -- %s [%s]\n", smux::smux_error(agent.smux.err),
               agent.smux.info.c_str());
        return 0;
    }
    apsLog("Trap %d sent successfully.\n", trap.specific);
    return 1;
}

int AgentMain(int argc, char** argv) {
    if (argc > 0 && argv[0]) agent.progname = argv[0];
    if (arginit(argc, argv) != 0) return 255;
    initialize_verbose_mode(agent.verbose);
    CatchTerminatingSignals();
    if (LoadPeerSetup() != 0) return 255;
    if (!CheckNoOtherAgent(agent.progname)) return 255;
    if (!agent.verbose && Daemonize() != 0) return 255;
    OpenWakePipe();
    pth_init();
    // An adapter that does not answer holds up only the thread that asked it.
    faux_SetCooperativeReplyWaits(true);
    signal(SIGPIPE, SIG_IGN);

    if (!WritePidFile(agent.progname)) return 255;
    SmuxConnect();
    if (agent.smux.fd() >= 0) start_smux();

    if (!aps_initialize()) {
        apsLog("%s: aps_initialization fails. Agent aborted\n", agent.progname.c_str());
        aps_closeApiConnection();
        return 255;
    }

    if (waitForRequest() != 0) return 255;
    return aps_shutDownAgent();
}
