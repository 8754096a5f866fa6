// Test support: the programmes of a transport stream as ffprobe reads them.
#include "kivotest/FfprobePrograms.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kivotest/TestEnv.h"

namespace kivo::test {

// ffprobe's programmes, one line each: number pmt pcr video audioPid:codec,... name (name last: it may
// hold spaces).
std::vector<ProbedProgram> probePrograms(const std::string& ts) {
    // Stream ids arrive as hexadecimal text, hence the base 16. A missing video stream becomes 0
    // and missing audio becomes '-', because an empty field would shift the ones after it when the
    // line is split at spaces.
    const std::string script =
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "for p in d['programs']:\n"
        "  v=[int(s['id'],16) for s in p['streams'] if s['codec_type']=='video']\n"
        "  a=['%d:%s'%(int(s['id'],16),s['codec_name']) for s in p['streams'] if s['codec_type']=='audio']\n"
        "  print(p['program_num'],p['pmt_pid'],p['pcr_pid'],v[0] if v else 0,','.join(a) or '-',"
        "p.get('tags',{}).get('service_name',''))\n";
    const std::string py = freshDir("ffprobe") + "/probe.py";
    writeFile(py, script);
    std::string out;
    // The exit status is that of python3, the last command in the pipe.
    EXPECT_EQ(
        runCommand("ffprobe -v error -show_programs -of json '" + ts + "' | /usr/bin/python3 '" + py + "'",
                   &out),
        0);
    std::vector<ProbedProgram> programs;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        ProbedProgram p;
        std::string audio;
        f >> p.number >> p.pmtPid >> p.pcrPid >> p.videoPid >> audio;
        // Skips the blank after the audio field, then takes the rest of the line so that spaces
        // inside the name survive.
        std::getline(f >> std::ws, p.name);
        if (audio != "-") {
            // The text 257:mp2,258:ac3 becomes the pairs (257, mp2) and (258, ac3).
            std::istringstream a(audio);
            std::string item;
            while (std::getline(a, item, ','))
                p.audio.emplace_back(std::stoi(item.substr(0, item.find(':'))),
                                     item.substr(item.find(':') + 1));
        }
        programs.push_back(p);
    }
    return programs;
}

}  // namespace kivo::test
