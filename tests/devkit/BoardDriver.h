// Test support: a driver access that answers the Conexant bus properties (I2C transfer 20, GPIO 23,
// 25 and 53) on a simulated board's I2C bus through the boards' transfer-format rule; and a pump that
// moves the virtual clock on while a driver sleeps.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IDriverInterface.h"
#include "boards/Machine.h"
#include "boards/i2c/Bus.h"

namespace devkittest {

class BoardDriver : public IDriverInterface {
  public:
    explicit BoardDriver(std::shared_ptr<kivo::boards::i2c::Bus> bus) : bus_(std::move(bus)) {}

    struct Request {
        bool set;
        int index;
        std::vector<unsigned char> instance;
        int dataSize;
    };
    // Every property request, in order.
    std::vector<Request> requests;
    // The driver refuses every request while set.
    bool refuse = false;
    // What the GPIO properties hold.
    unsigned char gpioByte = 0x5A;
    std::vector<unsigned char> gpioInput{0x11, 0x22, 0x33, 0x44, 0x55};

    kivo::boards::i2c::Bus& bus() { return *bus_; }

    bool setPrivateProp(int, void*, int, void*, int) override { return false; }
    bool getPrivateProp(int, void*, int, void*, int) override { return false; }
    bool getFilterPropEx(int index, void* instance, int instanceSize, void* data, int dataSize) override;
    bool setFilterPropEx(int index, void* instance, int instanceSize, void* data, int dataSize) override;
    bool getFilterProp(int index, void* data, int size) override {
        return getFilterPropEx(index, data, size, data, size);
    }
    bool setFilterProp(int index, void* data, int size) override {
        return setFilterPropEx(index, data, size, data, size);
    }
    IBaseFilter* getFilter() override { return nullptr; }
    bool useOldEncoderBitrateInterface() override { return true; }
    bool readVersions() override { return true; }
    const char* getDriverVersion() override { return "test"; }
    const char* getFirmwareVersion() override { return "test"; }
    bool openPropertySet() override { return true; }

  protected:
    bool findDevice() override { return true; }

  private:
    bool answer(bool set, int index, void* instance, int instanceSize, void* data, int dataSize);
    std::shared_ptr<kivo::boards::i2c::Bus> bus_;
};

// The bus of the named board of the current boards file.
std::shared_ptr<kivo::boards::i2c::Bus> boardBus(const std::string& name = "main");

// Installs the virtual clock and advances it 1 ms at a time whenever a thread sleeps on it, so that
// the drivers' waits pass at once and their length can be read off the clock.
class ClockPump {
  public:
    ClockPump();
    ~ClockPump();
    uint64_t now() const;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace devkittest
