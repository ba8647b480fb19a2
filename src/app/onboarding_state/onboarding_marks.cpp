#include "onboarding_state/onboarding_marks.h"

#include "moc_onboarding_marks.cpp"
