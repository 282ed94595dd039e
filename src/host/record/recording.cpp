#include "recording.h"

namespace record {

void ClockedRecording::OnPicture(const platform::Picture& picture) {
  if (!pacer_.empty()) clock_.RunUntil(picture.time_us, [this](uint64_t moment) { pacer_.Moment(moment); });
  pacer_.Hold(picture);
}

void ClockedRecording::OnExit(int, uint64_t time_us) {
  if (pacer_.empty()) return;
  clock_.RunUntil(time_us, [this](uint64_t moment) { pacer_.Moment(moment); });
  if (clock_.moments_come() == 0) pacer_.Moment(0);  // a run that took no time still has a picture
}

}  // namespace record
