#include "LinkHub.h"
