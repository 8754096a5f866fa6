// A remote-code file of 1000 element nodes (KEYBEAM/RCCODES/RCCODE{CODE,SKEY}) loaded and walked
// node by node through IXMLDOMDocument, and the same through pugixml directly; the ratio of the two
// means is printed after the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "com/bstr.h"
#include "com/comptr.h"
#include "com/runtime.h"
#include "msxml.h"

using kivo::com::Bstr;
using kivo::com::ComPtr;

namespace {

constexpr int kCodes = 333;  // 3 elements each, with the two parents: 1001 elements

std::string writeFile() {
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_rc.xml";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<KEYBEAM>\n<RCCODES>\n";
    for (int i = 0; i < kCodes; ++i)
        out << "<RCCODE><CODE>0x" << std::hex << (0x1000 + i) << std::dec << "</CODE><SKEY>KEY_" << i
            << "</SKEY></RCCODE>\n";
    out << "</RCCODES>\n</KEYBEAM>\n";
    return path;
}

// Elements seen and characters of text read.
struct Walked {
    long elements = 0, chars = 0;
};

void walkDom(IXMLDOMNode* n, Walked& w) {
    DOMNodeType type{};
    n->get_nodeType(&type);
    if (type == NODE_ELEMENT) {
        ++w.elements;
        Bstr name;
        n->get_nodeName(name.out());
    } else if (type == NODE_TEXT) {
        Bstr text;
        n->get_text(text.out());
        // Counted as read, as the peer counts its text: no conversion back that the peer is spared.
        w.chars += static_cast<long>(text.length());
    }
    ComPtr<IXMLDOMNode> child;
    n->get_firstChild(child.releaseAndGetAddressOf());
    while (child) {
        walkDom(child.get(), w);
        ComPtr<IXMLDOMNode> next;
        child->get_nextSibling(next.releaseAndGetAddressOf());
        child = next;
    }
}

void walkPugi(const pugi::xml_node& n, Walked& w) {
    if (n.type() == pugi::node_element) {
        ++w.elements;
        benchmark::DoNotOptimize(n.name());
    } else if (n.type() == pugi::node_pcdata) {
        w.chars += static_cast<long>(std::string(n.value()).size());
    }
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) walkPugi(c, w);
}

double gDomNs = 0, gPugiNs = 0;

template <class F>
double timed(benchmark::State& state, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
}

void DomLoadAndWalk(benchmark::State& state) {
    std::string path = writeFile();
    CoInitialize(nullptr);
    gDomNs = timed(state, [&] {
        ComPtr<IXMLDOMDocument> doc;
        CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                         reinterpret_cast<void**>(doc.releaseAndGetAddressOf()));
        doc->put_async(VARIANT_FALSE);
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = Bstr::fromUtf8(path).detach();
        VARIANT_BOOL ok = VARIANT_FALSE;
        doc->load(v, &ok);
        VariantClear(&v);
        Walked w;
        walkDom(doc.get(), w);
        if (w.elements != 3 * kCodes + 2) state.SkipWithError("wrong element count");
        benchmark::DoNotOptimize(w.chars);
    });
    state.SetItemsProcessed(state.iterations() * (3 * kCodes + 2));
}

void PugixmlLoadAndWalk(benchmark::State& state) {
    std::string path = writeFile();
    gPugiNs = timed(state, [&] {
        pugi::xml_document doc;
        doc.load_file(path.c_str());
        Walked w;
        walkPugi(doc, w);
        if (w.elements != 3 * kCodes + 2) state.SkipWithError("wrong element count");
        benchmark::DoNotOptimize(w.chars);
    });
    state.SetItemsProcessed(state.iterations() * (3 * kCodes + 2));
}

BENCHMARK(DomLoadAndWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(PugixmlLoadAndWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gDomNs > 0 && gPugiNs > 0) std::printf("document object / pugixml: %.1f\n", gDomNs / gPugiNs);
    benchmark::Shutdown();
    return 0;
}
