// The viewer's own dialogs, registered with its forms host.
#pragma once

class UiFormsHost;

void registerViewerDialogs(UiFormsHost& host);
