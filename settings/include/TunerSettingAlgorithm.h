// The tuner choices of one product, kept consistent as the user changes one of them: a country
// brings its systems, plans and sound systems; a system the module lacks brings another module.
#pragma once

#include "File_IniSection.h"
#include "SettingString.h"

class TunerSettingAlgorithm {
  public:
    explicit TunerSettingAlgorithm(const TunerSettingRecord& record);
    TunerSettingAlgorithm(const TunerSettingAlgorithm&) = delete;
    TunerSettingAlgorithm& operator=(const TunerSettingAlgorithm&) = delete;

    void getSetting(TunerSettingRecord& out);

    // The settings window's choices, each by the index of the item in the list it shows.
    void selectAirCable(int index);
    void selectTunerManufacturer(int index);
    void selectCountryTunerSystem(int index);
    void selectChannelSystem(int index);
    void selectMtsSystem(int index);
    void selectTunerModel(int index);
    bool selectTunerSystem(int index);
    // A country id of -1 takes the id of that index of the country list.
    void selectCountry(int countryListIndex, int countryId);
    bool selectTunerById(int hardwareId);

    bool setTunerSource(int key) { return sources_.selectKey(key); }
    bool setAirChannelSystem(int key) { return airPlans_.selectKey(key); }
    bool setCableChannelSystem(int key) { return cablePlans_.selectKey(key); }
    bool setCableMtsSystem(int key) { return cableMts_.selectKey(key); }
    bool setAirMtsSystem(int key) { return airMts_.selectKey(key); }
    bool setModelCableTunerSystem(int key) { return modelCableSystems_.selectKey(key); }
    bool setModelAirTunerSystem(int key) { return modelAirSystems_.selectKey(key); }

    void selectTunerManufacturerKey(int makerId);
    void selectTunerModelKey(int moduleId);
    void fillModelTunerSystems(int moduleId, int cableKey, int airKey);
    void findTunerForSystem(int tvSystem);

    ISettingData* getTunerSources() { return &sources_; }
    ISettingData* getTunerManufacturers() { return &makers_; }
    ISettingData* getTunerModels() { return &models_; }
    ISettingData* getCableMtsSystems() { return &cableMts_; }
    ISettingData* getAirMtsSystems() { return &airMts_; }
    ISettingData* getAirChannelSystems() { return &airPlans_; }
    ISettingData* getCableChannelSystems() { return &cablePlans_; }
    int getHwCountryId() const { return countryId_; }
    ISettingData* getTunerSystemList(int flag) { return flag == 0 ? &countryCableSystems_ : &countryAirSystems_; }
    ISettingData* getCurrentTunerSystemList() { return sourceIsCable() ? &modelCableSystems_ : &modelAirSystems_; }

  private:
    // For the TV systems only key 0 is cable; for plans and sound systems only key 1 is air.
    bool sourceIsCable() { return sources_.getSelectedKey() == 0; }
    bool sourceIsAir() { return sources_.getSelectedKey() == 1; }
    int currentModelSystem() {
        return sourceIsCable() ? modelCableSystems_.getSelectedKey() : modelAirSystems_.getSelectedKey();
    }

    int hardwareId_ = 0;
    int subHardwareId_ = 0;
    SettingString modelCableSystems_{nullptr, 0};
    SettingString modelAirSystems_{nullptr, 0};
    SettingString makers_{nullptr, 0};
    SettingString models_{nullptr, 0};
    SettingString countryAirSystems_{nullptr, 0};
    SettingString countryCableSystems_{nullptr, 0};
    SettingString sources_{nullptr, 0};
    SettingString cableMts_{nullptr, 0};
    SettingString airMts_{nullptr, 0};
    SettingString airPlans_{nullptr, 0};
    SettingString cablePlans_{nullptr, 0};
    int countryId_ = 0;
};
