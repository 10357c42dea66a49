#pragma once
#include "ui/IRectangle.hpp"
