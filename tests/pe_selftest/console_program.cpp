// A console program with system imports only: the check for a GUI program must refuse it.
int main()
{
    return 0;
}
