// The skin loader: layout sections per control, bitmap lists and the locale's texts file.
#include "SkinLoader.h"

#include <functional>

#include "vcl.h"
#include "win/osinfo.h"

namespace {

// A layout index outside the list means no bitmap.
int listIndex(const TIniFile& layout, const std::string& section, const char* key, int count) {
    const int i = layout.ReadInteger(section, key, -1);
    // With a count of 10, index 9 is kept, while 10 and a missing key, which reads as -1, both
    // give -1.
    return i < 0 || i >= count ? -1 : i;
}

// One pass over the owned components of one kind, from the last to the first.
template <class C>
void eachOwned(TComponent* form, const std::function<void(C*)>& apply) {
    // Only components that the form owns directly are visited, and the cast also accepts classes
    // derived from C. The count is read once, so `apply` must not remove components other than the
    // current one.
    for (int i = form->ComponentCount() - 1; i >= 0; --i)
        if (C* c = dynamic_cast<C*>(form->Components(i))) apply(c);
}

// The control's present position is the default, so a missing key or section leaves that
// coordinate as it was.
void place(const TIniFile& layout, TControl* c) {
    c->setLeft(layout.ReadInteger(c->Name(), "Left", c->Left()));
    c->setTop(layout.ReadInteger(c->Name(), "Top", c->Top()));
}

}  // namespace

void loadSkin(TComponent* form, const std::string& layoutPath, const std::string& bitmapsPath,
              TMMBitmapList* bitmaps) {
    bitmaps->Clear();
    bitmaps->LoadFromFile(bitmapsPath);
    // Taken after the load because it bounds every index below; the count of the just emptied list
    // would turn them all into -1.
    const int count = bitmaps->Count();
    const TIniFile layout(layoutPath);
    eachOwned<TMMBitmapButton>(form, [&](TMMBitmapButton* b) {
        place(layout, b);
        b->setBitmapList(bitmaps);
        b->setNumGlyphs(layout.ReadInteger(b->Name(), "NumGlyphs", b->NumGlyphs()));
        // The see-through colour is fixed here and not read from the layout, so button bitmaps of
        // every skin have to keep to it.
        b->setTransparentColor(clYellow);
        b->setTransparentMode(tmFixed);
        b->setTransparent(true);
        b->setBitmapIndex(listIndex(layout, b->Name(), "BitmapIndex", count));
    });
    eachOwned<TMMBitmapSlider>(form, [&](TMMBitmapSlider* s) {
        s->setBitmapList(bitmaps);
        place(layout, s);
        s->setBitmapIndex(listIndex(layout, s->Name(), "BitmapIndex", count));
        // Slider and thumb index the same list but are checked separately, so a bad thumb index
        // leaves the slider's own bitmap in place.
        s->setBitmapThumbIndex(listIndex(layout, s->Name(), "BitmapThumbIndex", count));
        s->setNumGlyphs(1);
        s->setNumThumbGlyphs(layout.ReadInteger(s->Name(), "NumThumbGlyphs", s->NumThumbGlyphs()));
    });
    eachOwned<TMMBitmapListImage>(form, [&](TMMBitmapListImage* m) {
        m->setBitmapList(bitmaps);
        place(layout, m);
        m->setBitmapIndex(listIndex(layout, m->Name(), "BitmapIndex", count));
        m->setNumGlyphs(layout.ReadInteger(m->Name(), "NumGlyphs", m->NumGlyphs()));
    });
    eachOwned<TMMGauge>(form, [&](TMMGauge* g) { place(layout, g); });
    eachOwned<TMMLEDPanel>(form, [&](TMMLEDPanel* p) {
        place(layout, p);
        p->setLEDColor(layout.ReadInteger(p->Name(), "LEDColor", p->LEDColor()));
        p->setInactiveColor(layout.ReadInteger(p->Name(), "LEDInactiveColor", p->InactiveColor()));
        p->setColor(layout.ReadInteger(p->Name(), "Color", p->Color()));
    });
}

std::string programFolder() {
    return ExtractFilePath(Application->ExeName());
}

std::string appConfigPath(const std::string& folder) {
    const char* file = "appConfig.ini";
    // The whole locale id has to match: 3076 picks appConfig.cht, and an id not listed keeps
    // appConfig.ini.
    switch (GetUserDefaultLCID()) {
        case 1028:
        case 3076:
            file = "appConfig.cht";
            break;
        case 2052:
            file = "appConfig.chs";
            break;
        case 1041:
            file = "appConfig.jpn";
            break;
        default:
            break;
    }
    // Nothing is inserted between the parts, so `folder` must end with a separator: "C:/App/"
    // gives "C:/App/Skin/appConfig.ini", but "C:/App" would give "C:/AppSkin/appConfig.ini".
    const std::string chosen = folder + SKIN_FOLDER + file;
    return FileExists(chosen) ? chosen : folder + SKIN_FOLDER + "appConfig.ini";
}

std::string readAppConfigText(const std::string& folder, const std::string& key,
                              const std::string& fallback) {
    // The path is worked out and the file opened anew on each call; `fallback` comes back when the
    // key is absent.
    return TIniFile(appConfigPath(folder)).ReadString(APP_CONFIG_SECTION, key, fallback);
}

std::string loadApplicationTitle(const std::string& folder) {
    return readAppConfigText(folder, "ApplicationTitle", APP_TITLE_DEFAULT);
}

std::string loadApplicationTitle() {
    return loadApplicationTitle(programFolder());
}
