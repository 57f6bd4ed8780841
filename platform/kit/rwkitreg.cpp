// Registers the kit's own classes with the class registry.
extern "C" {
int rwKitClassAnchor = 0;
}
