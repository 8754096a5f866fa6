// The DVB-T multiplexes as broadcast: ffprobe lists the air's services, PIDs and codecs; a PSI
// decoder reads the NIT and SDT with the air's ids, names and service types.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "air_probe.h"
#include "boards/air/ChannelRenderer.h"
#include "boards/air/TransportMultiplex.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"

#if KIVO_HAVE_DVBPSI
extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/sdt.h>
}
#endif

using namespace kivo::boards;

namespace {

// Not the shipped layout: a radio service first, PMT PIDs far apart, network id apart from onid.
const char* const kOtherAir = R"(<air>
  <dvbt freq="538000000" bandwidth="7" network="12" networkName="Other Net" onid="7" tsid="99">
    <service id="40" name="Radio First" provider="Sound Co" pmtPid="4000" pcrPid="4001">
      <audio pid="4001" codec="mp2"/>
    </service>
    <service id="9" name="Picture" pmtPid="100" videoPid="101">
      <audio pid="102" codec="ac3"/>
      <audio pid="103" codec="mp2"/>
    </service>
  </dvbt>
</air>)";

Air shippedAir() {
    Air air;
    EXPECT_TRUE(air.loadFile(kivo::test::sourceDir() + "/data/boards/kivoAir.xml")) << air.error();
    return air;
}

// The path is returned even if writing failed, with the failure already recorded. All calls use
// the same folder name, so callers finish reading one file before they write the next.
std::string writeMux(const DvbMultiplex& m, double seconds) {
    std::string path = kivo::test::freshDir("mux") + "/mux.ts";
    std::string error;
    EXPECT_TRUE(writeMultiplexFile(m, seconds, path, &error)) << error;
    return path;
}

// Turns ffprobe's flat output into a map, where a line such as programs.program.0.program_num=40
// becomes a key and its value. Error output is thrown away, so a file ffprobe cannot read simply
// gives an empty map, and the callers' lookups then fail.
std::map<std::string, std::string> flatProbe(const std::string& file) {
    std::string out;
    kivo::test::runCommand("ffprobe -v error -show_programs -of flat '" + file + "' 2>/dev/null", &out);
    std::map<std::string, std::string> m;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Splits at the first '=', so a value may itself contain one.
        auto eq = line.find('=');
        if (eq != std::string::npos) {
            std::string v = line.substr(eq + 1);
            // Strings come in quotes and numbers do not; taking the quotes off lets both be
            // compared with plain text. The size check keeps a lone quote from being cut as if it
            // were a pair. Escapes inside the quotes are left as they are.
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            m[line.substr(0, eq)] = v;
        }
        // Without this stop, npos + 1 would wrap to 0 and the loop would read the output from the
        // start again, for ever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return m;
}

// The entries argument also carries the option -count_frames, which makes ffprobe decode the
// stream and count what it got. The result is -1 when no count came back, which no real count can
// equal.
int probeStreamFrames(const std::string& file) {
    auto v = airtest::probeStream(file, "v:0", "stream=nb_read_frames -count_frames");
    return v.count("nb_read_frames") ? std::atoi(v["nb_read_frames"].c_str()) : -1;
}

// ffprobe gives transport stream ids in lower-case hex, so PID 257 has to be written as 0x101 to
// match.
std::string hexPid(int pid) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", pid);
    return b;
}

}  // namespace

TEST(DvbtMultiplex, ProgramsListTheAirsServicesPidsAndCodecs) {
    Air shipped = shippedAir(), other;
    ASSERT_TRUE(other.loadText(kOtherAir)) << other.error();
    // A copy, so the second air's multiplex can be added and go through the same checks.
    std::vector<DvbMultiplex> muxes = shipped.dvbt();
    muxes.push_back(other.dvbt()[0]);
    for (const DvbMultiplex& mux : muxes) {
        SCOPED_TRACE(mux.freqHz);
        // Reading a missing key with [] adds an empty string, so a value ffprobe did not report
        // shows up as a failed comparison and not as a crash.
        auto p = flatProbe(writeMux(mux, 1.0));
        // ffprobe lists programs in PAT order; find each service by its number.
        for (const DvbService& s : mux.services) {
            // Becomes the key prefix of the program that carries this service, such as
            // "programs.program.1.", and stays empty if none does. Searching by number keeps the
            // test free of any order of programs.
            std::string at;
            for (size_t i = 0; i < mux.services.size() && at.empty(); ++i) {
                std::string key = "programs.program." + std::to_string(i) + ".";
                if (p[key + "program_num"] == std::to_string(s.id)) at = key;
            }
            ASSERT_FALSE(at.empty()) << "service " << s.id;
            EXPECT_EQ(p[at + "pmt_pid"], std::to_string(s.pmtPid));
            EXPECT_EQ(p[at + "pcr_pid"], std::to_string(s.pcrPid));
            EXPECT_EQ(p[at + "tags.service_name"], s.name);
            // A service without a provider is broadcast with the network's name in its place: in
            // kOtherAir, service 9 shows "Other Net" while service 40 keeps "Sound Co".
            EXPECT_EQ(p[at + "tags.service_provider"], s.provider.empty() ? mux.networkName : s.provider);
            // The order counts, since whole lists are compared: video first, then audio as listed
            // in the air. Service 9 of kOtherAir expects 0x65 mpeg2video, 0x66 ac3 and 0x67 mp2.
            std::vector<std::pair<std::string, std::string>> expected, got;
            if (s.videoPid) expected.emplace_back(hexPid(s.videoPid), "mpeg2video");
            for (const DvbAudio& a : s.audio)
                expected.emplace_back(hexPid(a.pid), a.codec == AudioCodec::Ac3 ? "ac3" : "mp2");
            // Uses count() and not [], so that looking for the end of the list does not add keys
            // to the map.
            for (int k = 0; p.count(at + "streams.stream." + std::to_string(k) + ".id"); ++k) {
                std::string st = at + "streams.stream." + std::to_string(k) + ".";
                got.emplace_back(p[st + "id"], p[st + "codec_name"]);
            }
            EXPECT_EQ(got, expected) << "service " << s.id;
            if (s.videoPid) {
                // Stream 0 is the picture because the list checked above puts video first.
                std::string st = at + "streams.stream.0.";
                EXPECT_EQ(p[st + "width"], "720");
                EXPECT_EQ(p[st + "height"], "576");
                EXPECT_EQ(p[st + "r_frame_rate"], "25/1");
            }
        }
    }
    std::string error;
    // Missing folders are not created on the way: the write fails and the error says so.
    EXPECT_FALSE(writeMultiplexFile(muxes[0], 1.0, kivo::test::testDir() + "/no/such/folder/mux.ts", &error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
}

TEST(DvbtMultiplex, ServicePicturesShowTheirNames) {
    Air air = shippedAir();
    const DvbMultiplex& mux = *air.dvbtAt(474000000, 8);
    std::string file = writeMux(mux, 1.0);
    for (const DvbService& s : mux.services) {
        if (!s.videoPid) continue;
        // The selector 0:p:<id>:v picks the video of one program, so each service is checked for
        // its own picture. One second at 25 pictures a second holds numbers 0 to 24, so picture 12
        // is well inside the file.
        auto luma = airtest::decodeLuma(file, "0:p:" + std::to_string(s.id) + ":v", 12, 720, 576);
        ASSERT_FALSE(luma.empty()) << s.name;
        StripCode code;
        ASSERT_TRUE(ChannelRenderer::readStrip(luma.data(), 720, 576, 720, &code)) << s.name;
        // The strip holds only the first kStripLabelChars characters, so a longer service name is
        // cut before comparing.
        EXPECT_EQ(code.label, s.name.substr(0, ChannelRenderer::kStripLabelChars));
        EXPECT_EQ(code.frame, 12u);
    }
}

#if KIVO_HAVE_DVBPSI
namespace {

// Gathers every NIT and SDT decoded from one file; the callbacks below append to it through their
// data pointer. The ids start at -1, which no 16-bit id from a table can equal, so an unset field
// cannot pass for a real one.
struct Tables {
    struct Nit {
        int networkId = -1;
        std::string networkName;
        std::vector<std::pair<int, int>> transports;  // tsid, onid
        std::map<int, int> serviceTypes;              // from the service list
    };
    struct Sdt {
        int tsid = -1, onid = -1;
        std::map<int, std::tuple<int, std::string, std::string>> services;  // type, provider, name
    };
    std::vector<Nit> nits;
    std::vector<Sdt> sdts;
};

// Descriptor text has a length and no closing zero. The bytes are taken as they are, without
// handling a leading DVB character table code.
std::string text8(const uint8_t* p, int n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Receives a finished NIT from libdvbpsi. The table belongs to the callback, so all that is needed
// is copied out before it is deleted at the end.
void onNit(void* data, dvbpsi_nit_t* nit) {
    Tables::Nit out;
    out.networkId = nit->i_network_id;
    for (dvbpsi_descriptor_t* d = nit->p_first_descriptor; d; d = d->p_next)
        if (d->i_tag == 0x40) out.networkName = text8(d->p_data, d->i_length);
    for (dvbpsi_nit_ts_t* ts = nit->p_first_ts; ts; ts = ts->p_next) {
        out.transports.emplace_back(ts->i_ts_id, ts->i_orig_network_id);
        // Descriptor 0x41 is the service list, in entries of three bytes: the id's high byte, its
        // low byte, the type. The bytes 00 28 02 give service 40 type 2. The bound i + 3 skips an
        // incomplete last entry.
        for (dvbpsi_descriptor_t* d = ts->p_first_descriptor; d; d = d->p_next)
            if (d->i_tag == 0x41)
                for (int i = 0; i + 3 <= d->i_length; i += 3)
                    out.serviceTypes[d->p_data[i] << 8 | d->p_data[i + 1]] = d->p_data[i + 2];
    }
    static_cast<Tables*>(data)->nits.push_back(out);
    dvbpsi_nit_delete(nit);
}

// Receives a finished SDT, which the callback must delete as well. In this table the extension
// field is the transport stream id, while i_network_id holds the original network id.
void onSdt(void* data, dvbpsi_sdt_t* sdt) {
    Tables::Sdt out;
    out.tsid = sdt->i_extension;
    out.onid = sdt->i_network_id;
    for (dvbpsi_sdt_service_t* s = sdt->p_first_service; s; s = s->p_next)
        for (dvbpsi_descriptor_t* d = s->p_first_descriptor; d; d = d->p_next)
            if (d->i_tag == 0x48 && d->i_length >= 3) {
                // Descriptor 0x48 is laid out as type, provider length, provider, name length,
                // name, so the name's place depends on the provider. With the 8 bytes of "Sound
                // Co" the name length is at p[10] and the name starts at p[11].
                const uint8_t* p = d->p_data;
                int providerLength = p[1];
                std::string provider = text8(p + 2, providerLength);
                int nameLength = p[2 + providerLength];
                std::string name = text8(p + 3 + providerLength, nameLength);
                out.services[s->i_service_id] = {p[0], provider, name};
            }
    static_cast<Tables*>(data)->sdts.push_back(out);
    dvbpsi_sdt_delete(sdt);
}

// The demux calls this when a table it has no decoder for turns up. 0x40 and 0x42 are the NIT and
// SDT of the stream being received; other table ids get no decoder and are passed over.
void onNewTable(dvbpsi_t* h, uint8_t table, uint16_t extension, void* data) {
    if (table == 0x40) dvbpsi_nit_attach(h, table, extension, onNit, data);
    if (table == 0x42) dvbpsi_sdt_attach(h, table, extension, onSdt, data);
}

// Uses one libdvbpsi handle for each PID, since a handle follows the packet sequence of a single
// PID. Both fill the same Tables.
Tables readTables(const std::string& file) {
    Tables t;
    dvbpsi_t* nit = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_t* sdt = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(nit, onNewTable, &t);
    dvbpsi_AttachDemux(sdt, onNewTable, &t);
    std::string bytes = kivo::test::readFile(file);
    // Steps through whole 188-byte packets from the file's first byte, without searching for a
    // sync byte. A cut-off packet at the end is ignored.
    for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        auto* pk = reinterpret_cast<uint8_t*>(&bytes[at]);
        // The PID is 13 bits: the low five of byte 1 and all of byte 2. The mask drops the flag
        // bits, so 40 11 reads as 0x11.
        int pid = (pk[1] & 0x1F) << 8 | pk[2];
        if (pid == 0x10) dvbpsi_packet_push(nit, pk);
        if (pid == 0x11) dvbpsi_packet_push(sdt, pk);
    }
    // The demux has to be detached before its handle is deleted, as it holds the table decoders
    // attached to it.
    dvbpsi_DetachDemux(nit);
    dvbpsi_DetachDemux(sdt);
    dvbpsi_delete(nit);
    dvbpsi_delete(sdt);
    return t;
}

}  // namespace

TEST(DvbtMultiplex, NitAndSdtCarryTheAirsIdsNamesAndServiceTypes) {
    Air shipped = shippedAir(), other;
    ASSERT_TRUE(other.loadText(kOtherAir)) << other.error();
    for (const DvbMultiplex* mux :
         {shipped.dvbtAt(474000000, 8), shipped.dvbtAt(522000000, 8), &other.dvbt()[0]}) {
        ASSERT_TRUE(mux);
        SCOPED_TRACE(mux->freqHz);
        Tables t = readTables(writeMux(*mux, 1.0));
        // These must hold before front() is called below, which is undefined on an empty vector.
        ASSERT_FALSE(t.nits.empty());
        ASSERT_FALSE(t.sdts.empty());
        const Tables::Nit& nit = t.nits.front();
        EXPECT_EQ(nit.networkId, mux->networkId);
        EXPECT_EQ(nit.networkName, mux->networkName);
        ASSERT_EQ(nit.transports.size(), 1u);
        EXPECT_EQ(nit.transports[0], std::make_pair(mux->tsid, mux->onid));
        const Tables::Sdt& sdt = t.sdts.front();
        EXPECT_EQ(sdt.tsid, mux->tsid);
        EXPECT_EQ(sdt.onid, mux->onid);
        std::map<int, int> types;
        std::map<int, std::tuple<int, std::string, std::string>> described;
        for (const DvbService& s : mux->services) {
            types[s.id] = s.type;
            described[s.id] = {s.type, s.provider.empty() ? mux->networkName : s.provider, s.name};
        }
        // Comparing whole maps catches a service too many in the tables as well as a missing or
        // wrong one.
        EXPECT_EQ(nit.serviceTypes, types);
        EXPECT_EQ(sdt.services, described);
    }
}
#else
TEST(DvbtMultiplex, NitAndSdtCarryTheAirsIdsNamesAndServiceTypes) {
    // Fails rather than skips, so a build without the library cannot look as if the tables had
    // been checked.
    FAIL() << "built without libdvbpsi (scripts/bootstrap installs libdvbpsi-dev)";
}
#endif

TEST(DvbtMultiplex, BroadcastIsPacedByThePlatformClock) {
    // Installed before the multiplex starts, so that its very first wait is already on the virtual
    // clock.
    kivo::win::testing::installVirtualClock();
    Air air = shippedAir();
    std::string path = kivo::test::freshDir("paced") + "/paced.ts";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    // Atomic because the callback may add to it while the test runs on. The flag below is plain
    // and is read only after stop().
    std::atomic<size_t> bytes{0};
    bool whole = true;
    TransportMultiplex mux(*air.dvbtAt(522000000, 8));
    ASSERT_TRUE(mux.start([&](const uint8_t* d, size_t n) {
        // Every piece handed over must be a whole number of 188-byte packets and begin with the
        // sync byte 0x47.
        whole = whole && n % 188 == 0 && d[0] == 0x47;
        std::fwrite(d, 1, n, f);
        bytes += n;
    })) << mux.error();
    EXPECT_TRUE(mux.running());
    // Waits until the sender is asleep on the clock. Only then is the count settled: the picture
    // for time 0 is out and no other.
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    EXPECT_EQ(mux.frames(), 1u);
    // Two seconds of the clock hold the pictures at 0, 40 ... 2000 ms; the next waits for its time.
    kivo::win::testing::advanceVirtualClock(2000);
    // The clock jumps at once, but making 50 more pictures takes real time. This polls for up to
    // 2000 times 5 ms, about ten seconds, before the check fails.
    for (int i = 0; i < 2000 && mux.frames() < 51; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(mux.frames(), 51u);
    // Waiting for the sender to sleep again and then counting once more shows that it did not run
    // ahead to picture 52.
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    EXPECT_EQ(mux.frames(), 51u);
    EXPECT_GT(bytes, 0u);
    // Stopping comes first: the callback writes to f, and the sender waits on the virtual clock,
    // so neither may go away while it runs.
    mux.stop();
    EXPECT_FALSE(mux.running());
    std::fclose(f);
    kivo::win::testing::removeVirtualClock();
    EXPECT_TRUE(whole);
    // Counts the decoded pictures in the file, to show that frames() agrees with what was really
    // sent.
    auto frames = probeStreamFrames(path);
    EXPECT_EQ(frames, 51);
}
