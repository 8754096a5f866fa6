// Graph files written by the graph helpers, read back by an independent compound-file reader.
#include "DecoderChain.h"

#include <gtest/gtest.h>

#include "ToolTestFilters.h"
#include "kivotest/TestEnv.h"

using namespace dstools_test;

// Saves a graph of two connected filters and lets Python's olefile list and decode the result, so
// the file is not judged by the code that wrote it.
TEST(GraphFile, HoldsOneGraphStreamAndReplacesAnOldFile) {
    std::string path = kivo::test::freshDir("grf") + "/engine.grf";
    // The path is already taken by a file in another format, so saving has to replace it and
    // cannot open and extend it.
    kivo::test::writeFile(path, "an old file that is no compound file");
    auto graph = makeGraph();
    auto src = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, SUBTYPE_ToolA}}}});
    auto sink = makeFilter({{L"In", PINDIR_INPUT, {}}});
    graph->AddFilter(src.get(), L"Source");
    graph->AddFilter(sink.get(), L"Sink");
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->pin(0), sink->pin(0), nullptr));
    ASSERT_EQ(S_OK, saveGraphFile(graph.get(), path.c_str()));

    std::string out;
    // The stream mixes UTF-16 text with binary data. 'replace' keeps the bytes that do not decode
    // from ending the script with an error.
    std::string script =
        "import olefile,sys\n"
        "f=olefile.OleFileIO(sys.argv[1])\n"
        "print([e[0] for e in f.listdir()])\n"
        "print(f.openstream('ActiveMovieGraph').read().decode('utf-16-le','replace'))\n";
    kivo::test::writeFile(path + ".py", script);
    ASSERT_EQ(0, kivo::test::runCommand("/usr/bin/python3 '" + path + ".py' '" + path + "'", &out)) << out;
    // The entry list is printed first, so it must stand at position 0. The closing bracket right
    // after the one name proves that there is no second entry.
    EXPECT_EQ(0u, out.find("['ActiveMovieGraph']\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Source")) << out;
    EXPECT_NE(std::string::npos, out.find("Sink")) << out;

    EXPECT_EQ(E_POINTER, saveGraphFile(nullptr, path.c_str()));
    EXPECT_TRUE(FAILED(saveGraphFile(graph.get(), (kivo::test::testDir() + "/no/such/dir/x.grf").c_str())));
}
