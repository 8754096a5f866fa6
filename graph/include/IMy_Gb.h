// The graph builder interface and its abstract base; slot order is the contract with the factory and
// the family builders.
#pragma once

class ISplitterFilterNode;

class IMy_Gb {
  public:
    // Fills the graphs; the splitter node of the record format's stream kind may be null.
    virtual bool build(ISplitterFilterNode* splitter) = 0;
    // The finishing step after a successful build.
    virtual bool afterBuild() = 0;
};

class GraphBuilderBase : public IMy_Gb {
  public:
    virtual ~GraphBuilderBase() = default;
};
