// A library another double depends on: where the loader finds it tells which folders it searched.
extern "C" __declspec(dllexport) int __cdecl ZnDepValue()
{
    return 42;
}
