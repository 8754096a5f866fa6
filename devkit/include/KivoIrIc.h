// The boards' IR receiver IC at I2C address 122: its ready and busy bits, the last key code, and the
// tuner power switch of the USB boxes (both are register reads).
#pragma once

class I2C_Interface;

inline constexpr int KIVO_IR_IC_ADDRESS = 122;

class KivoIrIc {
  public:
    // The bus is not owned.
    explicit KivoIrIc(I2C_Interface* i2c);
    ~KivoIrIc();
    KivoIrIc(const KivoIrIc&) = delete;
    KivoIrIc& operator=(const KivoIrIc&) = delete;

    // Polls the status register until its ready bit is set (7 reads, 50 ms apart); true when the
    // last status read has the busy bit clear. False at once when a read fails.
    bool waitReady();
    // The last key code; 0 when the read fails.
    int readIrCode();
    void tunerPowerOn();
    void tunerPowerOff();

  private:
    bool readReg(int reg, int* value);

    I2C_Interface* i2c_;
    struct Debug;
    Debug* debug_;
};
