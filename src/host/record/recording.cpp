#include "recording.h"

namespace record {

void ClockedRecording::OnPicture(const platform::Picture& picture) {
  if (!held_.empty()) clock_.RunUntil(picture.time_us, [this](uint64_t moment) { Show(moment); });
  held_.Hold(picture);
}

void ClockedRecording::OnExit(int, uint64_t time_us) {
  if (held_.empty()) return;
  clock_.RunUntil(time_us, [this](uint64_t moment) { Show(moment); });
  if (clock_.moments_shown() == 0) Show(0);  // a run that took no time still has a picture
}

}  // namespace record
