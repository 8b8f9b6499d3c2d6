/*
 * Watches the serial ports and runs the command on each device that turns up. Each turn of Run
 * collects ended workers, rescans the port map every two seconds or after a change event, probes
 * free ports, waits in Fleet::Serve on the probe and inotify descriptors, and then reads the probe
 * answers. A port moves from New to Waiting (silent) or to Running (answered, worker started),
 * then to Handled. A Handled port goes back to Waiting when it stops answering, or is erased when
 * it leaves the map.
 */
#include "WatchCommand.h"

#include "CancelSignal.h"
#include "Fleet.h"
#include "JsonLine.h"
#include "PortDiagnosis.h"
#include "PortProbe.h"
#include "portmap/PortMap.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <trelm.h>
#include <unistd.h>
#include <vector>

namespace trelmctl {

namespace {

using Clock = std::chrono::steady_clock;

// The light check of a handled device, the retry of a silent port and the
// fallback rescan: at most once in this time.
constexpr auto kCheckInterval = std::chrono::seconds(2);

// Per-port state kept in m_ports by COM number; present is cleared only for a Running port that
// vanished, so OnEnded can drop it once its worker ends.
struct PortState {
    enum class Stage { New, Waiting, Running, Handled } stage = Stage::New;
    std::string identity; // path and link target: a new link is a new device
    bool present = true;
    Clock::time_point lastProbe{};
};

// A port and where it leads.
std::string Identity(const trelm::portmap::PortMap::Port& port) {
    // The link target is part of the identity, so a COM number that now leads to another device
    // counts as a new port in Rescan.
    return port.path + " -> " + port.Shown();
}

class Watcher {
public:
    Watcher(const CommandLine& line, bool drawBars)
        : m_line(line), m_fleet(line, drawBars), m_probes(line.mode ? *line.mode : std::string()) {}

    int Run();

private:
    void Watch();
    void Rescan();
    void StartProbes();
    void OnProbes();
    void OnEnded();
    bool MayStartMore() const;
    void Event(unsigned number, const char* event, const std::string& text);
    // Reads the pending change events; whether there were any.
    bool DrainInotify();

    const CommandLine& m_line;
    Fleet m_fleet;
    PortProbe m_probes;
    std::map<unsigned, PortState> m_ports;
    int m_inotify = -1;
    // Commands started, which MayStartMore checks against --once; m_handled counts ended workers,
    // which ends the loop.
    unsigned m_started = 0;
    unsigned m_handled = 0;
    Clock::time_point m_lastScan{};
};

void Watcher::Watch() {
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        return; // the periodic rescan still finds new ports
    }
    const uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
    ::inotify_add_watch(m_inotify, "/dev", events);
    const trelm::portmap::PortMap map;
    // The port map folder is watched only when the map comes from a folder; otherwise /dev alone
    // is watched.
    if (map.source() == trelm::portmap::PortMap::Source::Folder) {
        ::inotify_add_watch(m_inotify, map.folder().c_str(), events);
    }
}

bool Watcher::DrainInotify() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    // The contents are ignored: any event only forces a full rescan. The nonblocking descriptor
    // makes the loop stop once the queue is empty.
    while (m_inotify >= 0 && ::read(m_inotify, buffer, sizeof buffer) > 0) {
        any = true;
    }
    return any;
}

void Watcher::Event(unsigned number, const char* event, const std::string& text) {
    if (m_line.json) {
        JsonLine line("device");
        line.Add("port", number).Add("name", "COM" + std::to_string(number)).Add("event", event);
        m_fleet.SayJson(line.Text());
    } else if (!m_line.quiet) {
        m_fleet.Say(number, text, false);
    }
}

bool Watcher::MayStartMore() const {
    // --once limits commands started, so with --once 2 no third device starts even while the first
    // two still run.
    return !CancelSignal::Requested() && (!m_line.once || m_started < *m_line.once);
}

void Watcher::Rescan() {
    m_lastScan = Clock::now();
    std::map<unsigned, std::string> listed;
    for (const trelm::portmap::PortMap::Port& port : trelm::portmap::PortMap().List(false)) {
        listed[port.number] = Identity(port);
    }
    // Ports whose identity is unchanged are kept. A vanished Running port is only marked absent, a
    // vanished Handled port reports "gone", and New or Waiting ports are dropped silently.
    for (auto it = m_ports.begin(); it != m_ports.end();) {
        const auto found = listed.find(it->first);
        const bool same = found != listed.end() && found->second == it->second.identity;
        if (same) {
            ++it;
            continue;
        }
        if (it->second.stage == PortState::Stage::Running) {
            it->second.present = false; // forgotten once its worker has ended
            ++it;
            continue;
        }
        if (it->second.stage == PortState::Stage::Handled) {
            Event(it->first, "gone", "the device has gone");
        }
        it = m_ports.erase(it);
    }
    // Newly listed numbers start as New, so StartProbes asks them on its next call.
    for (const auto& [number, identity] : listed) {
        if (m_ports.count(number) == 0) {
            PortState state;
            state.identity = identity;
            m_ports[number] = state;
        }
    }
}

void Watcher::StartProbes() {
    if (CancelSignal::Requested()) {
        return;
    }
    const auto now = Clock::now();
    for (auto& [number, state] : m_ports) {
        if (state.stage == PortState::Stage::Running || !state.present ||
            m_probes.Running(number)) {
            continue;
        }
        // New ports are probed at once, others at most every kCheckInterval. Handled ports keep
        // being checked after the --once limit so that their removal is still reported.
        const bool due =
            state.stage == PortState::Stage::New || now - state.lastProbe >= kCheckInterval;
        // Waiting ports are only worth asking while more devices may start.
        if (!due || (state.stage != PortState::Stage::Handled && !MayStartMore())) {
            continue;
        }
        // The time is set before the availability check, so a port in use by another program is
        // looked at again only after the interval.
        state.lastProbe = now;
        // A port another program uses is left alone: not even opened.
        const std::optional<trelm::portmap::PortMap::Port> port =
            trelm::portmap::PortMap().Find(number);
        if (!port || PortDiagnosis::Inspect(*port).state != PortDiagnosis::State::Available) {
            continue;
        }
        m_probes.Start(number);
    }
}

void Watcher::OnProbes() {
    // Answers for ports that Rescan has already dropped are skipped.
    for (const PortProbe::Answer& answer : m_probes.TakeEnded()) {
        const auto it = m_ports.find(answer.number);
        if (it == m_ports.end()) {
            continue;
        }
        PortState& state = it->second;
        state.lastProbe = Clock::now();
        const bool answers = answer.result == TRELM_OK;
        if (state.stage == PortState::Stage::Handled) {
            if (!answers) {
                Event(answer.number, "gone", "the device stopped answering");
                state.stage = PortState::Stage::Waiting;
            }
            continue;
        }
        if (!answers) {
            state.stage = PortState::Stage::Waiting;
            continue;
        }
        // The port keeps its stage here, but StartProbes will not ask it again while no more may
        // start.
        if (!MayStartMore()) {
            continue;
        }
        Event(answer.number, "found", "a device answers; running " + m_line.commandName);
        state.stage = PortState::Stage::Running;
        ++m_started;
        m_fleet.Start(Fleet::Target{answer.number, {}});
    }
}

void Watcher::OnEnded() {
    for (const Fleet::Outcome& outcome : m_fleet.TakeEnded()) {
        // Every ended worker counts toward --once, even one whose port is no longer tracked.
        ++m_handled;
        const auto it = m_ports.find(outcome.number);
        if (it == m_ports.end()) {
            continue;
        }
        if (!it->second.present) {
            // Pulled out while (or just after) its command ran: it was
            // handled and is gone now.
            Event(it->first, "gone", "the device has gone");
            m_ports.erase(it);
            continue;
        }
        it->second.stage = PortState::Stage::Handled;
        it->second.lastProbe = Clock::now();
    }
}

int Watcher::Run() {
    Watch();
    if (!m_line.json && !m_line.quiet) {
        m_fleet.Note("watch: waiting for devices to run " + m_line.commandName +
                     " on (Ctrl+C ends)");
    }
    while (true) {
        if (CancelSignal::Requested()) {
            m_probes.StopAll();
        }
        OnEnded();
        const bool onceDone = m_line.once && m_handled >= *m_line.once;
        // Cancel or --once ends the loop only after every running worker has finished.
        if ((CancelSignal::Requested() || onceDone) && !m_fleet.Busy()) {
            break;
        }
        if (Clock::now() - m_lastScan >= kCheckInterval) {
            Rescan();
        }
        StartProbes();
        std::vector<int> fds = m_probes.Descriptors();
        if (m_inotify >= 0) {
            fds.push_back(m_inotify);
        }
        // Something changed in /dev or the port map: rescan on the next turn.
        if (m_fleet.Serve(m_probes.Exiting() ? 20 : 500, fds) && DrainInotify()) {
            m_lastScan = Clock::time_point{};
        }
        OnProbes();
    }
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
    // The exit status comes from the fleet's outcomes.
    return m_fleet.Finish();
}

} // namespace

int WatchCommand::Run(bool drawBars) {
    return Watcher(m_line, drawBars).Run();
}

} // namespace trelmctl
