// The OEM edition's record paths: the record, pause and play files go into the album folder.
#include "IKivoProp.h"
#include "TunerCom.h"
#include "UiRegData.h"

namespace {
constexpr int RECORD_PATH_MODE_OEM_ALBUM = 199;
}  // namespace

void UiRegData::applyOemRecordPaths() {
    IKivoProp* prop = tunerCom_getKivoProp();
    if (prop == nullptr || prop->getRecordPathModeSetting()->getValue() != RECORD_PATH_MODE_OEM_ALBUM) return;
    const std::string album = getOemAlbumFolder();
    for (IStringSetting* s : {prop->getRecordFileNameSetting(), prop->getPauseFileNameSetting(),
                              prop->getPlayFileNameSetting()}) {
        const char* value = s->getValue();
        s->setValue(joinFolderAndFileName(album, value ? value : "").c_str());
    }
}
