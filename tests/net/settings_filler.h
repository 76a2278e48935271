// A stand-in for a load on its own thread: it writes the game settings, as
// a load fills them, until it is destroyed, while the test's thread serves
// the network as the poll thread does.
#pragma once

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <irrString.h>

#include "core/named_values.h"

namespace netfixture {

class SettingsFiller {
 public:
  // Returns once the first round of settings is written.
  SettingsFiller() {
    std::future<void> written = firstRound_.get_future();
    thread_ = std::thread([this] {
      for (int round = 0; !stop_.load(); ++round) {
        for (int i = 0; i < kNames; ++i)
          setGameSetting(name(i), static_cast<float>(round));
        if (round == 0)
          firstRound_.set_value();
      }
    });
    written.wait();
  }
  ~SettingsFiller() {
    stop_.store(true);
    thread_.join();
  }
  SettingsFiller(const SettingsFiller&) = delete;
  SettingsFiller& operator=(const SettingsFiller&) = delete;

  static irr::core::stringw name(int i) { return irr::core::stringw((L"SV_LOADED_" + std::to_wstring(i)).c_str()); }
  static constexpr int kNames = 200;

 private:
  std::atomic<bool> stop_{false};
  std::promise<void> firstRound_;
  std::thread thread_;
};

}  // namespace netfixture
