extern "C" {
// Defines one integer with C linkage, initialised to 0.
int nbOmBaseClassAnchor = 0;
}
