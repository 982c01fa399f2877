// The check layer's report writers, behind the face: its JSON and its conflict line.
#pragma once

#include "check/mesh_report_json.h"
#include "check/mesh_report_text.h"
