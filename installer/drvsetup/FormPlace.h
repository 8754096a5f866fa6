// Placing a control made in code on its parent, as the installer's forms build their windows.
#pragma once

#include <vcl.h>

template <class T>
T* place(T* c, TWinControl* parent, const char* name, int left, int top, int width, int height) {
    c->setName(name);
    c->setParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}
