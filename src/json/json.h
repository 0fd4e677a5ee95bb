#pragma once
// The JSON engine in one include: reader, parsed values, record engine and
// writers.
#include "json/erro_json.h"
#include "json/escritor.h"
#include "json/leitor.h"
#include "json/registro.h"
#include "json/valor.h"
