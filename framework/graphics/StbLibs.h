// The stb libraries (Debian's libstb-dev headers), declarations only; StbLibs.cpp holds the
// one copy of their implementations.
#pragma once

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>
