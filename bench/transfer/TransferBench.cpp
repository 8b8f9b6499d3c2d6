/*
 * Drives the library's TRELM_ calls against an in-process device emulator, reached over its
 * pseudo-terminal or through ser2net, and measures each call. Construction makes a temporary
 * folder and a fixed pseudo-random payload. Start links the emulator's line into a private ports
 * folder and points TRELM_PORTS at it, and SetRoute picks which COM number later sessions open.
 * Each Run fills the device or local folder with Prepare, reopens the library session only when
 * the rate or route changed, times Execute, reads the emulator's byte and request counters, then
 * compares the copy with the payload in Check.
 */
#include "TransferBench.h"

#include "portmap/PortUsers.h"
#include "portmap/UucpLock.h"
#include "trelm.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace {

// The number under which Start links the emulator's pseudo-terminal into the ports folder; Run
// opens it for the direct route.
constexpr unsigned kComPort = 7;
// The same device through ser2net: COM 8 raw TCP, COM 9 Telnet (RFC 2217).
constexpr unsigned kRawTcpPort = 8;
constexpr unsigned kTelnetPort = 9;
// One name serves both the local copy under m_local and the file on the emulated device, so
// Prepare, Execute and Check all refer to the same file.
constexpr const char* kBenchFile = "bench.bin";

// Reads the library's extended error state at the moment it is called, so callers build the text
// straight after the failing call.
std::string ResultText(const char* what, TRELM_Result result) {
    TRELM_DeviceError deviceError = 0;
    uint32_t linkStatus = 0;
    TRELM_GetExtendedErrorCode(&deviceError, &linkStatus);
    return std::string(what) + " returned " + std::to_string(result) + " (device error " +
           std::to_string(deviceError) + ", link status " + std::to_string(linkStatus) + ")";
}

// An unpaced run (baud 0) still hands the library a valid rate: 0 gives "baud=115200 parity=N
// data=8 stop=1", and 921600 gives "baud=921600 parity=N data=8 stop=1".
std::string ModeFor(uint32_t baud) {
    // A pseudo-terminal carries the setting without acting on it; the
    // emulator's pacing stands for the line speed.
    return "baud=" + std::to_string(baud == 0 ? 115200 : baud) + " parity=N data=8 stop=1";
}

} // namespace

TransferBench::TransferBench() {
    // mkdtemp rewrites the trailing XXXXXX in place, hence the mutable string; on failure m_root
    // stays empty and Start reports it.
    std::string pattern = (std::filesystem::temp_directory_path() / "trelm-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        m_root = pattern;
        m_local = m_root / "local";
        std::filesystem::create_directories(m_local);
    }
    // Every byte value, in an order without short repeats.
    std::mt19937 engine(20240305);
    m_payload.resize(kFileSize);
    for (uint8_t& byte : m_payload) {
        // Each 32-bit engine output is cut to its low byte.
        byte = static_cast<uint8_t>(engine());
    }
}

TransferBench::~TransferBench() {
    // Teardown happens only after a successful Start, in this order: the library's session, then
    // ser2net, then the emulator's line.
    if (m_started) {
        TRELM_Init(256, nullptr); // a refused port number releases the session
        m_ser2net.reset();
        m_server.stop();
    }
    if (!m_root.empty()) {
        std::error_code ignored;
        // The error_code overload never throws, so a folder that cannot be removed is simply left
        // behind.
        std::filesystem::remove_all(m_root, ignored);
    }
}

bool TransferBench::Start(std::string& error) {
    if (m_root.empty()) {
        error = "cannot create a temporary folder";
        return false;
    }
    // The emulated device answers on time even while the loaded case keeps
    // every core busy, as a device with its own processor would.
    devsim::DeviceConfig config = m_device.config();
    config.realTimeLine = true;
    m_device.setConfig(config);
    // On any failure m_started stays false, so the destructor neither calls TRELM_Init nor stops
    // the server.
    if (!m_server.start(&error) ||
        !m_server.linkInto((m_root / "ports").string(), kComPort, &error)) {
        return false;
    }
    m_started = true;
    ::setenv("TRELM_PORTS", (m_root / "ports").c_str(), 1);
    return true;
}

std::string TransferBench::Name(Route route) {
    switch (route) {
    case Route::Direct:
        return "pseudo-terminal";
    case Route::RawTcp:
        return "ser2net, socket://";
    case Route::Telnet:
        return "ser2net, rfc2217://";
    }
    return "?";
}

bool TransferBench::SetRoute(Route route, std::string& error) {
    // ser2net starts once, on the first network route, and stays up; switching back to Direct does
    // not stop it.
    if (route != Route::Direct && !m_ser2net) {
        if (!trelm::test::Ser2net::Installed()) {
            error = "ser2net is not installed";
            return false;
        }
        // ser2net opens the emulator's line only while a client is
        // connected, so the direct route stays usable in between.
        m_ser2net = std::make_unique<trelm::test::Ser2net>(m_server.slavePath(), m_root);
        // Dropping a failed instance lets a later call try to start it again.
        if (!m_ser2net->Running()) {
            m_ser2net.reset();
            error = "ser2net did not start";
            return false;
        }
        const std::filesystem::path ports = m_root / "ports";
        // Each port file holds the URL the library opens for that COM number; the temporary stream
        // is flushed and closed at the end of the statement, before any Run reads it.
        std::ofstream(ports / ("com" + std::to_string(kRawTcpPort))) << m_ser2net->RawUrl() << "\n";
        std::ofstream(ports / ("com" + std::to_string(kTelnetPort)))
            << m_ser2net->TelnetUrl() << "\n";
    }
    // Takes effect at the next Run, which compares it with m_sessionRoute to decide whether to
    // reopen the session.
    m_route = route;
    return true;
}

void TransferBench::SetAdapterLatency(uint32_t milliseconds) {
    // Read-modify-write keeps realTimeLine and the other settings already applied.
    devsim::DeviceConfig config = m_device.config();
    config.adapterLatencyMs = milliseconds;
    m_device.setConfig(config);
}

std::string TransferBench::Name(Operation operation) {
    switch (operation) {
    case Operation::CopyToDevice:
        return "copy to device, 65535 bytes";
    case Operation::CopyFromDevice:
        return "copy from device, 65535 bytes";
    case Operation::ListFiles:
        return "list 100 files";
    }
    return "?";
}

bool TransferBench::Prepare(Operation operation, std::string& error) {
    // Every run starts from an empty device and no local bench file, so a leftover from an earlier
    // operation cannot make Check pass.
    m_device.clearFiles();
    std::error_code ignored;
    std::filesystem::remove(m_local / kBenchFile, ignored);
    switch (operation) {
    case Operation::CopyToDevice: {
        std::ofstream out(m_local / kBenchFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(m_payload.data()),
                  static_cast<std::streamsize>(m_payload.size()));
        if (!out) {
            error = "cannot write the local file";
            return false;
        }
        return true;
    }
    case Operation::CopyFromDevice: {
        devsim::NvFile file;
        file.name = kBenchFile;
        file.data = m_payload;
        file.created = devsim::Timestamp{};
        return m_device.putFile(std::move(file), &error);
    }
    case Operation::ListFiles:
        // File i holds the first 100 + i payload bytes, so file000.cfg is 100 bytes and
        // file099.cfg is 199. The 12-character names fit the 16-byte buffer.
        for (int i = 0; i < kListedFiles; ++i) {
            devsim::NvFile file;
            char name[16];
            std::snprintf(name, sizeof name, "file%03d.cfg", i);
            file.name = name;
            file.data.assign(m_payload.begin(), m_payload.begin() + 100 + i);
            if (!m_device.putFile(std::move(file), &error)) {
                return false;
            }
        }
        return true;
    }
    // Reached only for a value outside the enum; error is left untouched.
    return false;
}

bool TransferBench::Execute(Operation operation, std::string& error) {
    switch (operation) {
    case Operation::CopyToDevice: {
        const TRELM_Result r = TRELM_CopyFileToDevice((m_local / kBenchFile).c_str(), 0);
        if (r != TRELM_OK) {
            error = ResultText("TRELM_CopyFileToDevice", r);
        }
        return r == TRELM_OK;
    }
    case Operation::CopyFromDevice: {
        const TRELM_Result r = TRELM_CopyFileFromDevice(kBenchFile, (m_local / kBenchFile).c_str());
        if (r != TRELM_OK) {
            error = ResultText("TRELM_CopyFileFromDevice", r);
        }
        return r == TRELM_OK;
    }
    case Operation::ListFiles: {
        // FindFirstFile returns the first entry together with the total count, which is why the
        // loop below starts counting at 1.
        TRELM_FILE_INFO info{};
        info.StructSize = sizeof info;
        uint32_t count = 0;
        TRELM_Result r = TRELM_FindFirstFile(0, &count, &info);
        if (r != TRELM_OK || count != static_cast<uint32_t>(kListedFiles)) {
            error =
                ResultText("TRELM_FindFirstFile", r) + " with " + std::to_string(count) + " files";
            return false;
        }
        // seen counts the entries delivered so far. With 100 files, 99 successful FindNextFile
        // calls must come before the end marker.
        for (uint32_t seen = 1;; ++seen) {
            info.StructSize = sizeof info;
            r = TRELM_FindNextFile(&info);
            if (r == TRELM_ERROR_NO_MORE_FILES) {
                if (seen != count) {
                    error = "the listing ended after " + std::to_string(seen) + " files";
                    return false;
                }
                break;
            }
            if (r != TRELM_OK) {
                error = ResultText("TRELM_FindNextFile", r);
                return false;
            }
        }
        TRELM_FindClose();
        return true;
    }
    }
    return false;
}

bool TransferBench::Check(Operation operation, std::string& error) {
    std::vector<uint8_t> copied;
    if (operation == Operation::CopyToDevice) {
        // A missing device file leaves copied empty, so it differs from the 65535-byte payload.
        const auto file = m_device.file(kBenchFile);
        if (file) {
            copied = file->data;
        }
    } else if (operation == Operation::CopyFromDevice) {
        std::ifstream in(m_local / kBenchFile, std::ios::binary);
        copied.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // A listing copies nothing; its count is already checked in Execute.
        return true;
    }
    if (copied != m_payload) {
        error = "the copy differs from the original (" + std::to_string(copied.size()) + " bytes)";
        return false;
    }
    return true;
}

bool TransferBench::Run(Operation operation, uint32_t baud, Measurement& out, std::string& error) {
    if (!Prepare(operation, error)) {
        return false;
    }
    // One session per line speed and route, as a program keeps its session
    // open.
    if (!m_sessionOpen || m_sessionBaud != baud || m_sessionRoute != m_route) {
        // Pacing is off while the session is reopened and is set back to baud below, before the
        // counters are reset and timing starts.
        m_device.setLineBaud(0);
        const unsigned port = m_route == Route::RawTcp   ? kRawTcpPort
                              : m_route == Route::Telnet ? kTelnetPort
                                                         : kComPort;
        TRELM_Init(256, nullptr); // the port the last session held is free again
        // ser2net lets the emulator's line go (closes it and removes its lock
        // file) a moment after the connection of a network route has ended;
        // until then it refuses a connection to its other route with "Port
        // already in use", and the direct route with its lock file.
        if (m_sessionOpen && m_sessionRoute != m_route && m_sessionRoute != Route::Direct) {
            // Polls every 20 ms, for at most five seconds, until nothing is listed as using the
            // emulator's line. After the deadline, Init is tried anyway and any failure is
            // reported.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!trelm::portmap::PortUsers::Of(m_server.slavePath(),
                                                  trelm::portmap::UucpLock::DefaultDir())
                        .empty() &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        const TRELM_Result init = TRELM_Init(port, ModeFor(baud).c_str());
        if (init != TRELM_OK) {
            error = ResultText("TRELM_Init", init);
            return false;
        }
        m_sessionOpen = true;
        m_sessionBaud = baud;
        m_sessionRoute = m_route;
    }
    m_device.setLineBaud(baud);
    // The reset comes after Prepare and Init, so lineBytes and exchanges cover only Execute.
    m_device.resetCounters();

    // Only Execute is timed; Check runs after the clock stops.
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Execute(operation, error);
    const auto stop = std::chrono::steady_clock::now();

    out.operation = Name(operation);
    out.baud = baud;
    out.elapsedSeconds = std::chrono::duration<double>(stop - start).count();
    // Both directions count. For example, 70000 bytes at 115200 baud give a wire time of 70000 x
    // 10 / 115200 ≈ 6.08 s.
    out.lineBytes = m_device.bytesIn() + m_device.bytesOut();
    out.exchanges = 0;
    // The exchange count is the sum over every request code the emulator received.
    for (const auto& [code, count] : m_device.requestCounts()) {
        out.exchanges += count;
    }
    // out is filled even when Execute failed. Short-circuiting then skips Check, so error keeps
    // Execute's message.
    return ok && Check(operation, error);
}
