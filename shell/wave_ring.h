// The choice of the next wave-output buffer of the Flash port's sound
// device: the ring of eight buffers is searched from its next position for
// one that has data memory and that the device no longer holds.
#pragma once

struct FlashSoundDevice;

// The slot to fill next (0 to 7), the next position moved past it; -1 when
// every slot is held or without memory, the next position kept.
int Shell_NextWaveBuffer(FlashSoundDevice* device);
