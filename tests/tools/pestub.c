/* A small Windows program: what kdpack signs in tst_kdpacksigning, standing
   in for kdsetup-stub.exe, which only the Windows build makes. */
int main(void)
{
    return 0;
}
