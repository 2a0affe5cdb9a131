// A library that imports zn_dep_double.dll, so loading it succeeds only where its dependency is found.
extern "C" __declspec(dllimport) int __cdecl ZnDepValue();

extern "C" __declspec(dllexport) int __cdecl ZnNeedsDepValue()
{
    return ZnDepValue();
}
