#pragma once
#include "ui/IResourceLibrary.hpp"
