// The save record as the .NET side declares it. Compiled into ringdrop.dll so
// that the assembly's full name is the library name our files carry.
using System;
using System.Reflection;

[assembly: AssemblyVersion("1.0.0.0")]

public class SaveLoad
{
    [Serializable]
    public class Sohraniatel
    {
        public bool SaveOldInfoSave;
        public bool[] ActiveBallSaveNew;
        public bool[] PaidBallSaveNew;
        public bool[] ActiveBallSave;
        public bool[] PaidBallSave;
        public string LangSystemSave;
        public bool UserLangSave;
        public bool FirstTimeSave;
        public bool OffMusicSave;
        public bool OffSoundSave;
        public bool OffVibroSave;
        public bool NextLevelBoolSave;
        public bool RestartGameBoolSave;
        public long[] DayActiveSave;
        public long ExtraCristalTimeSave;
        public long AdsTimeSave;
        public float PlayMusicTimeSave;
        public int RecordSave;
        public int CristalCountSave;
        public int LetChanceSave;
        public int CountTowersSave;
        public int LevelSave;
        public int BallSkinSave;
        public int LevelMultipillerSave;

        public Sohraniatel()
        {
            ActiveBallSaveNew = new bool[100];
            PaidBallSaveNew = new bool[100];
            ActiveBallSave = new bool[13];
            PaidBallSave = new bool[13];
            DayActiveSave = new long[3];
        }
    }
}
