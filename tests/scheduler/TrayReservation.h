// The reservation that the tray's runs across processes record: the air's channel 4 to DVD, into the
// folder "C:\KivoTray\" (shared by the end-to-end test and the tray's benchmark).
#pragma once

#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "ReservationTools.h"

inline constexpr const char* TRAY_RUN_RECORD_FOLDER = "C:\\KivoTray\\";

// Specify Date, from start for `seconds`.
inline ReservationUiItem channel4DvdReservation(int id, double start, double seconds, const char* fileName) {
    ReservationUiItem item;
    item.id = id;
    item.videoSource = VIDEO_SOURCE_TV;
    item.airCable = TUNER_SOURCE_AIR;
    item.channelNo = 4;
    item.recordMode = RECORD_MODE_SPECIFY_DATE;
    copyReservationText(item.recordPath, TRAY_RUN_RECORD_FOLDER);
    copyReservationText(item.programTitle, "Channel 4");
    copyReservationText(item.fileName, fileName);
    item.startTime = start;
    item.stopTime = start + seconds / 86400.0;
    item.outputType = OUTPUT_TYPE_DVD;
    item.dvdVideoBitRate = 2400;
    item.dvdAudioBitRate = 224;
    item.dvdResolution = 720480;
    item.dvdSampleRate = 1;
    item.sourceType = SOURCE_TYPE_TV_DVD_LD;
    item.enabled = 1;
    return item;
}
