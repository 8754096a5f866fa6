// Puts the air's own values into the tables the transport-stream muxer writes with one value for
// all services: each service's PMT PID and service type, and the network id of the NIT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace kivo::boards {

class TsTablePatch {
  public:
    // The muxer's PMT PID of a service, the PID the air gives it, and the service's type.
    void mapService(int serviceId, int muxerPmtPid, int pmtPid, int serviceType);
    void setNetworkId(int networkId) { networkId_ = networkId; }

    // Patches whole 188-byte packets in place; bytes after the last whole packet are kept for the
    // next call. Returns the number of bytes ready (whole packets) at the front of `out`.
    void feed(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

  private:
    void patchPacket(uint8_t* p);
    bool patchSection(uint8_t* section, size_t room);

    struct Service {
        int pmtPid, type;
    };
    std::map<int, Service> services_;  // by service id
    std::map<int, int> pmtPids_;       // muxer's PMT PID -> air's
    int networkId_ = -1;
    std::vector<uint8_t> carry_;
};

}  // namespace kivo::boards
