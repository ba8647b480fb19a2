// Defines one empty function, giving the file a symbol to link.
void ksScreensProbeFirst() {}
