#pragma once

#include <memory>

#include "backend.h"

namespace wek::tq5 {

// Makes images itself, at the camera's frame period on the camera clock.
std::unique_ptr<CameraBackend> make_sim_backend(Camera& cam);

}  // namespace wek::tq5
