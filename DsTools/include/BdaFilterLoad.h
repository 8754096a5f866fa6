// Loading the BDA device filters of a DVB-T graph by category, each joined to the stage before it.
#pragma once

#include <dshow.h>

// Joins the first free output pin of upstream to the first free input pin of downstream that connects
// (IGraphBuilder::Connect, which may put filters between them). S_OK, or a failure code.
HRESULT connectBdaFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream);

// Adds the first device of the category that binds (and, with connectTo, that connects behind it) under
// its friendly name; *out then holds it (the caller's reference). A category without devices gives
// E_UNEXPECTED, and E_FAIL when none could be used; *out is left as it was on every failure, and
// devices that did not connect are taken out of the graph again.
HRESULT loadBdaFilter(IGraphBuilder* graph, const GUID* category, IBaseFilter** out, IBaseFilter* connectTo);
