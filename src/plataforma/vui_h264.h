#pragma once
// The timing an H.264 stream declares in its sequence header. x264 writes
// its time base there, which is ours (100 ns) or the track's clock, so a
// reader without a container read 10,000,000 frames a second.
#include <cstdint>
#include <span>
#include <vector>

namespace nodi::plataforma::midia {

// `anexo_b` (start-code separated NAL units, an encoder's global header)
// with every sequence header's timing set to `fps` frames a second (a tick
// of one, a time scale of two fields a frame) and its fixed-rate flag to
// `fixo`. Units that carry no timing, or that do not parse, are kept as
// they are.
std::vector<std::uint8_t> com_ritmo_vui(std::span<const std::uint8_t> anexo_b, std::uint32_t fps, bool fixo);

}  // namespace nodi::plataforma::midia
