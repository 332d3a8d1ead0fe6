// The RDS group builder: a LoaderConfig becomes the PS image (four 0A groups) and the RT image
// (sixteen 2A groups, one of them replaced by the 4A clock-time group on request).
#pragma once

#include "data/clock.h"
#include "data/config.h"
#include "data/images.h"

namespace vornik {

// Modified Julian Day of a date, by the conversion of IEC 62106 (Annex G).
long modified_julian_day(const Date& date);

// Clears both images and fills them from `config`, checkwords included. In CT modes 1 and 2 the
// clock is read and the clock-time group takes the place of RT group 0 or 15.
void build_images(const LoaderConfig& config, const Clock& clock, PsImage& ps, RtImage& rt);

}  // namespace vornik
