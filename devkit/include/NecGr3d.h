// The two comb-filter chips of some Conexant boards: the GR noise-reduction chip (address 18) and the
// 3D comb filter (address 92), driven by one-byte register writes.
#pragma once

class I2C_Interface;

inline constexpr int NEC_GR_ADDRESS = 18;
inline constexpr int NEC_3D_ADDRESS = 92;

class NecGr3d {
  public:
    // The bus is not owned.
    explicit NecGr3d(I2C_Interface* i2c) : i2c_(i2c) {}

    void initGr(bool threeDPresent);
    void init3D();
    void resetGr(bool on);
    void setGrEnable(bool on);
    void reset3D(bool on);
    void set3DEnable(bool on);

  private:
    void write(int address, int reg, int value);
    I2C_Interface* i2c_;
};
