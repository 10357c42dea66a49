#pragma once
#include "ui/IEvent.hpp"
#include "ui/IHandler.hpp"
