// Helpers of the XML tests: a node's name and text, and steps to its first child and next sibling.
#pragma once

#include <string>

#include "com/bstr.h"
#include "com/comptr.h"
#include "msxml.h"

namespace xmltest {

inline std::string name(IXMLDOMNode* n) {
    kivo::com::Bstr b;
    n->get_nodeName(b.out());
    return b.utf8();
}
inline std::string text(IXMLDOMNode* n) {
    kivo::com::Bstr b;
    n->get_text(b.out());
    return b.utf8();
}
inline kivo::com::ComPtr<IXMLDOMNode> first(IXMLDOMNode* n) {
    kivo::com::ComPtr<IXMLDOMNode> c;
    n->get_firstChild(c.releaseAndGetAddressOf());
    return c;
}
inline kivo::com::ComPtr<IXMLDOMNode> next(IXMLDOMNode* n) {
    kivo::com::ComPtr<IXMLDOMNode> c;
    n->get_nextSibling(c.releaseAndGetAddressOf());
    return c;
}

}  // namespace xmltest
