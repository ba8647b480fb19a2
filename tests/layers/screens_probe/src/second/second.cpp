// Defines an empty function under a name distinct from first's.
void ksScreensProbeSecond() {}
