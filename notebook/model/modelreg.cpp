// Registers the document model's classes with the class registry.
extern "C" {
int nbModelClassAnchor = 0;
}
