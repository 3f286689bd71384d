// A warning in our own code: it must stop the build whatever the user's flags.
int Probe(int given)
{
    int unused = given;
    return given;
}
