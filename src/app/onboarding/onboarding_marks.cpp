#include "onboarding/onboarding_marks.h"

#include "moc_onboarding_marks.cpp"
