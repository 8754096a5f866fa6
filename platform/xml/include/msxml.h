// The XML document object model: the DOMDocument class and its node interfaces, in their published
// method order. Slots nothing here calls answer E_NOTIMPL.
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/unknown.h"
#include "com/variant.h"

// Declares the abstract COM interfaces through which callers load, walk, edit and save an XML
// tree, along with the ids that name them and the codes that tell node kinds apart. Each interface
// holds pure virtual slots and no data, so the declaration order is the binary contract. The
// document interface is the usual way in: it parses, creates nodes and hands out the root element,
// and from there the node, list and map interfaces lead on. Specific node kinds extend the node
// interface, so any of them can be walked as a plain node.
typedef enum tagDOMNodeType {
    // Values 1 to 12 are the W3C DOM nodeType codes and must keep their numbers; 0 is no DOM node
    // kind.
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
} DOMNodeType;

// The class id to create a document from. The others are interface ids, asked for through
// QueryInterface on an object that already exists.
DEFINE_GUID(CLSID_DOMDocument, 0x2933BF90, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
// The node family shares one id pattern and differs only in the last byte of the first field, 0x80
// here up to 0x89 for processing instructions. A single wrong digit can therefore name a sibling
// interface, whose slots differ.
DEFINE_GUID(IID_IXMLDOMNode, 0x2933BF80, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMDocument, 0x2933BF81, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMNodeList, 0x2933BF82, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMNamedNodeMap, 0x2933BF83, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E,
            0x60);
DEFINE_GUID(IID_IXMLDOMCharacterData, 0x2933BF84, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E,
            0x60);
DEFINE_GUID(IID_IXMLDOMAttribute, 0x2933BF85, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMElement, 0x2933BF86, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMText, 0x2933BF87, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMComment, 0x2933BF88, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60);
DEFINE_GUID(IID_IXMLDOMProcessingInstruction, 0x2933BF89, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98,
            0x3E, 0x60);
// Outside the 2933BF8x series, so this id can't be derived from its neighbours.
DEFINE_GUID(IID_IXMLDOMParseError, 0x3EFAA426, 0x272F, 0x11D2, 0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77,
            0x82);

// Interfaces that only appear as parameters of slots that are not built.
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMDocumentFragment;
struct IXMLDOMCDATASection;
struct IXMLDOMEntityReference;

// Declared ahead because IXMLDOMNode names these in its signatures, while the document interface
// can only be defined after the node it derives from.
struct IXMLDOMDocument;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

// IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so get_nodeName is slot 7 and the 36 methods
// here end at slot 42. Inserting, removing or reordering one shifts every later slot, including
// those of all derived interfaces. By COM convention the caller releases interface pointers it
// receives and frees returned BSTRs with SysFreeString.
struct IXMLDOMNode : IDispatch {
    STDMETHOD(get_nodeName)(BSTR* name) = 0;
    STDMETHOD(get_nodeValue)(VARIANT* value) = 0;
    // Passed by value, but under COM rules an input VARIANT still belongs to the caller, who
    // clears it afterwards.
    STDMETHOD(put_nodeValue)(VARIANT value) = 0;
    STDMETHOD(get_nodeType)(DOMNodeType* type) = 0;
    STDMETHOD(get_parentNode)(IXMLDOMNode** parent) = 0;
    STDMETHOD(get_childNodes)(IXMLDOMNodeList** childList) = 0;
    STDMETHOD(get_firstChild)(IXMLDOMNode** firstChild) = 0;
    STDMETHOD(get_lastChild)(IXMLDOMNode** lastChild) = 0;
    STDMETHOD(get_previousSibling)(IXMLDOMNode** previousSibling) = 0;
    STDMETHOD(get_nextSibling)(IXMLDOMNode** nextSibling) = 0;
    STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributeMap) = 0;
    // refChild is a VARIANT rather than a node pointer, so a caller can also express that there is
    // no reference child; in the DOM that means insertion at the end.
    STDMETHOD(insertBefore)(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
    STDMETHOD(replaceChild)(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
    STDMETHOD(removeChild)(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) = 0;
    STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    // VARIANT_TRUE is -1, not 1, so test results against VARIANT_FALSE instead of comparing them
    // with 1 or TRUE.
    STDMETHOD(hasChildNodes)(VARIANT_BOOL* hasChild) = 0;
    STDMETHOD(get_ownerDocument)(IXMLDOMDocument** document) = 0;
    // A shallow clone (VARIANT_FALSE) leaves out the children; a deep one copies the whole
    // subtree.
    STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) = 0;
    STDMETHOD(get_nodeTypeString)(BSTR* nodeType) = 0;
    STDMETHOD(get_text)(BSTR* text) = 0;
    STDMETHOD(put_text)(BSTR text) = 0;
    STDMETHOD(get_specified)(VARIANT_BOOL* isSpecified) = 0;
    STDMETHOD(get_definition)(IXMLDOMNode** definitionNode) = 0;
    STDMETHOD(get_nodeTypedValue)(VARIANT* typedValue) = 0;
    STDMETHOD(put_nodeTypedValue)(VARIANT typedValue) = 0;
    STDMETHOD(get_dataType)(VARIANT* dataTypeName) = 0;
    STDMETHOD(put_dataType)(BSTR dataTypeName) = 0;
    STDMETHOD(get_xml)(BSTR* xmlString) = 0;
    STDMETHOD(transformNode)(IXMLDOMNode* stylesheet, BSTR* xmlString) = 0;
    STDMETHOD(selectNodes)(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
    STDMETHOD(selectSingleNode)(BSTR queryString, IXMLDOMNode** resultNode) = 0;
    STDMETHOD(get_parsed)(VARIANT_BOOL* isParsed) = 0;
    STDMETHOD(get_namespaceURI)(BSTR* namespaceURI) = 0;
    STDMETHOD(get_prefix)(BSTR* prefix) = 0;
    STDMETHOD(get_baseName)(BSTR* nameString) = 0;
    STDMETHOD(transformNodeToObject)(IXMLDOMNode* stylesheet, VARIANT outputObject) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMNode, IDispatch, IID_IXMLDOMNode)

struct IXMLDOMNodeList : IDispatch {
    // Indexes start at 0, so a list of length 3 has items 0, 1 and 2.
    STDMETHOD(get_item)(long index, IXMLDOMNode** listItem) = 0;
    STDMETHOD(get_length)(long* listLength) = 0;
    // Steps a cursor kept by the list itself, so two loops sharing one list object disturb each
    // other; reset puts it back before the first item.
    STDMETHOD(nextNode)(IXMLDOMNode** nextItem) = 0;
    STDMETHOD(reset)() = 0;
    // The double underscore is deliberate: the property is called _newEnum and get_ is the
    // accessor prefix.
    STDMETHOD(get__newEnum)(IUnknown** ppUnk) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMNodeList, IDispatch, IID_IXMLDOMNodeList)

struct IXMLDOMNamedNodeMap : IDispatch {
    // The three name lookups come first here, which puts get_item at slot 10 instead of slot 7 as
    // in IXMLDOMNodeList. The two interfaces can't be cast to each other despite their matching
    // methods.
    STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** namedItem) = 0;
    STDMETHOD(setNamedItem)(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) = 0;
    STDMETHOD(removeNamedItem)(BSTR name, IXMLDOMNode** namedItem) = 0;
    STDMETHOD(get_item)(long index, IXMLDOMNode** listItem) = 0;
    STDMETHOD(get_length)(long* listLength) = 0;
    // Looks up by local name plus namespace URI, so the prefix used in the markup doesn't matter.
    STDMETHOD(getQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) = 0;
    STDMETHOD(removeQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) = 0;
    STDMETHOD(nextNode)(IXMLDOMNode** nextItem) = 0;
    STDMETHOD(reset)() = 0;
    STDMETHOD(get__newEnum)(IUnknown** ppUnk) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMNamedNodeMap, IDispatch, IID_IXMLDOMNamedNodeMap)

struct IXMLDOMParseError : IDispatch {
    STDMETHOD(get_errorCode)(long* errorCode) = 0;
    STDMETHOD(get_url)(BSTR* urlString) = 0;
    STDMETHOD(get_reason)(BSTR* reasonString) = 0;
    STDMETHOD(get_srcText)(BSTR* sourceString) = 0;
    STDMETHOD(get_line)(long* lineNumber) = 0;
    STDMETHOD(get_linepos)(long* linePosition) = 0;
    STDMETHOD(get_filepos)(long* filePosition) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMParseError, IDispatch, IID_IXMLDOMParseError)

struct IXMLDOMElement;
// Needed before IXMLDOMDocument, whose create methods return these types, although they are
// defined after it.
struct IXMLDOMAttribute;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMProcessingInstruction;

struct IXMLDOMDocument : IXMLDOMNode {
    // First slot after the node's own, number 43.
    STDMETHOD(get_doctype)(IXMLDOMDocumentType** documentType) = 0;
    STDMETHOD(get_implementation)(IXMLDOMImplementation** impl) = 0;
    STDMETHOD(get_documentElement)(IXMLDOMElement** documentElement) = 0;
    STDMETHOD(putref_documentElement)(IXMLDOMElement* documentElement) = 0;
    // A created node belongs to the document but has no parent until it is inserted, for example
    // with appendChild.
    STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) = 0;
    STDMETHOD(createDocumentFragment)(IXMLDOMDocumentFragment** docFrag) = 0;
    STDMETHOD(createTextNode)(BSTR data, IXMLDOMText** text) = 0;
    STDMETHOD(createComment)(BSTR data, IXMLDOMComment** comment) = 0;
    STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection** cdata) = 0;
    STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) = 0;
    STDMETHOD(createAttribute)(BSTR name, IXMLDOMAttribute** attribute) = 0;
    STDMETHOD(createEntityReference)(BSTR name, IXMLDOMEntityReference** entityRef) = 0;
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) = 0;
    STDMETHOD(createNode)(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
    STDMETHOD(nodeFromID)(BSTR idString, IXMLDOMNode** node) = 0;
    // The parse verdict arrives in isSuccessful, separately from the HRESULT, so callers check
    // both and turn to get_parseError for the details.
    STDMETHOD(load)(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
    STDMETHOD(get_readyState)(long* value) = 0;
    STDMETHOD(get_parseError)(IXMLDOMParseError** errorObj) = 0;
    STDMETHOD(get_url)(BSTR* urlString) = 0;
    STDMETHOD(get_async)(VARIANT_BOOL* isAsync) = 0;
    // Takes effect on a later load, so set it first; the same goes for the parsing options below.
    STDMETHOD(put_async)(VARIANT_BOOL isAsync) = 0;
    STDMETHOD(abort)() = 0;
    // Takes the markup itself, where load takes a source to read it from.
    STDMETHOD(loadXML)(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;
    STDMETHOD(save)(VARIANT destination) = 0;
    STDMETHOD(get_validateOnParse)(VARIANT_BOOL* isValidating) = 0;
    STDMETHOD(put_validateOnParse)(VARIANT_BOOL isValidating) = 0;
    STDMETHOD(get_resolveExternals)(VARIANT_BOOL* isResolving) = 0;
    STDMETHOD(put_resolveExternals)(VARIANT_BOOL isResolving) = 0;
    STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL* isPreserving) = 0;
    STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL isPreserving) = 0;
    STDMETHOD(put_onreadystatechange)(VARIANT readystatechangeSink) = 0;
    STDMETHOD(put_ondataavailable)(VARIANT ondataavailableSink) = 0;
    STDMETHOD(put_ontransformnode)(VARIANT ontransformnodeSink) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMDocument, IXMLDOMNode, IID_IXMLDOMDocument)

struct IXMLDOMElement : IXMLDOMNode {
    STDMETHOD(get_tagName)(BSTR* tagName) = 0;
    STDMETHOD(getAttribute)(BSTR name, VARIANT* value) = 0;
    STDMETHOD(setAttribute)(BSTR name, VARIANT value) = 0;
    STDMETHOD(removeAttribute)(BSTR name) = 0;
    STDMETHOD(getAttributeNode)(BSTR name, IXMLDOMAttribute** attributeNode) = 0;
    STDMETHOD(setAttributeNode)(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) = 0;
    STDMETHOD(removeAttributeNode)(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) = 0;
    // Also declared on the document, but at slot 55 there and slot 50 here, so the call must go
    // through the right interface type.
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) = 0;
    STDMETHOD(normalize)() = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMElement, IXMLDOMNode, IID_IXMLDOMElement)

struct IXMLDOMAttribute : IXMLDOMNode {
    STDMETHOD(get_name)(BSTR* attributeName) = 0;
    STDMETHOD(get_value)(VARIANT* attributeValue) = 0;
    STDMETHOD(put_value)(VARIANT attributeValue) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMAttribute, IXMLDOMNode, IID_IXMLDOMAttribute)

struct IXMLDOMCharacterData : IXMLDOMNode {
    STDMETHOD(get_data)(BSTR* data) = 0;
    STDMETHOD(put_data)(BSTR data) = 0;
    STDMETHOD(get_length)(long* dataLength) = 0;
    // Offsets count from 0: on "abcd", offset 1 and count 2 give "bc".
    STDMETHOD(substringData)(long offset, long count, BSTR* data) = 0;
    STDMETHOD(appendData)(BSTR data) = 0;
    STDMETHOD(insertData)(long offset, BSTR data) = 0;
    STDMETHOD(deleteData)(long offset, long count) = 0;
    STDMETHOD(replaceData)(long offset, long count, BSTR data) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMCharacterData, IXMLDOMNode, IID_IXMLDOMCharacterData)

struct IXMLDOMText : IXMLDOMCharacterData {
    // Splitting "abcd" at 1 leaves "a" in this node and returns a new sibling holding "bcd".
    STDMETHOD(splitText)(long offset, IXMLDOMText** rightHandTextNode) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMText, IXMLDOMCharacterData, IID_IXMLDOMText)

struct IXMLDOMComment : IXMLDOMCharacterData {};
KIVO_INTERFACE_IID_BASE(IXMLDOMComment, IXMLDOMCharacterData, IID_IXMLDOMComment)

struct IXMLDOMProcessingInstruction : IXMLDOMNode {
    STDMETHOD(get_target)(BSTR* name) = 0;
    // Sits at slot 44, after get_target, whereas get_data of IXMLDOMCharacterData is slot 43; this
    // interface derives from the plain node, so neither can stand in for the other.
    STDMETHOD(get_data)(BSTR* value) = 0;
    STDMETHOD(put_data)(BSTR value) = 0;
};
KIVO_INTERFACE_IID_BASE(IXMLDOMProcessingInstruction, IXMLDOMNode, IID_IXMLDOMProcessingInstruction)

namespace kivo::xml {
// Joins CLSID_DOMDocument to the process's in-process classes (also done when the library loads).
void registerClasses();
}  // namespace kivo::xml
