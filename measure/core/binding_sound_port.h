// The sound port of the program and the command line: forwards to the bound sound library.
#pragma once

#include "measure/core/sinks.h"

namespace tonalyx {

// Virtual base: the program's sound service (app/) is this port plus the main window's calls.
class BindingSoundPort : public virtual SoundPort {
  public:
    // `dataProc` is the controller's new-data procedure, registered on callback channel 5 while
    // a measurement needs data (it only posts an event).
    explicit BindingSoundPort(void* dataProc = nullptr) : dataProc_(dataProc) {}
    void setDataProc(void* dataProc) { dataProc_ = dataProc; }

    uint32_t inputRate() override;
    bool channelCounts(int32_t& inputs, int32_t& outputs) override;
    std::vector<std::string> inputChannelNames() override;
    int32_t startInput(bool run) override;
    int32_t startOutput(bool run) override;
    uint32_t status() override;
    void setDataNotification(bool on) override;
    int32_t setFuturePara(int32_t kind, uint32_t value) override;
    int32_t getFuturePara(int32_t kind) override;
    int64_t fetchNewest(Tsamplemem* const* mems, int32_t highIndex) override;
    TrecISample* inputRequest() override;
    TrecWaveGO* generator() override;
    bool setInputRate(uint32_t rate) override;

  private:
    void* dataProc_;
};

} // namespace tonalyx
